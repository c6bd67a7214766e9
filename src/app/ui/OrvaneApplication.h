#pragma once

#include <QApplication>

// The application object: an exception that escapes an event handler is
// swallowed without a message, so that no fault in one handler ends the run.
class OrvaneApplication : public QApplication
{
    Q_OBJECT
public:
    OrvaneApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // Message boxes need someone to click them; a headless run only prints.
    static bool hasDisplay();
};
