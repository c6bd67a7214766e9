#pragma once

#include <QWidget>

class QTextBrowser;

// The user guide, shipped inside the program and shown in a window of its
// own: it needs neither a network nor a browser. Links inside the guide
// move within it; web and mail links go to the desktop's handlers.
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    // The guide as shipped.
    static constexpr const char *GuideUrl = "qrc:/help/guide.md";

    explicit HelpWindow(QWidget *parent = nullptr);

    // Shows the part of the guide under `anchor` (a heading's), or its start.
    void showSection(const QString &anchor = QString());
    QTextBrowser *browser() const { return m_browser; }

private:
    QTextBrowser *m_browser;
};
