#include "app/ui/OrvaneApplication.h"

OrvaneApplication::OrvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Orvane"));
    // No display name: the desktop would add it to every title, and each
    // title already begins with "Orvane".
    // Closing the window may only hide it in the tray: the main window ends
    // the run itself.
    setQuitOnLastWindowClosed(false);
}

bool OrvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;
    }
}

bool OrvaneApplication::hasDisplay()
{
    const QString platform = platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
