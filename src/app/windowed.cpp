#include "app/core/CommandLine.h"
#include "app/core/ControlServer.h"
#include "app/core/InstanceGuard.h"
#include "app/core/Node.h"
#include "app/core/TerminationSignals.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/OrvaneApplication.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/WindowLanguages.h"

#include <QLocale>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

// The windowed program, entered from the program once its options are known
// good and a display is there.
extern "C" Q_DECL_EXPORT int orvane_windowed_main(int argc, char *argv[])
{
    CommandLine options = CommandLine::parse(CommandLine::arguments(argc, argv));
    OrvaneApplication app(argc, argv);
    if (options.config.profileDir.isEmpty())
        options.config.profileDir = CommandLine::defaultProfileDir();

    InstanceGuard guard;
    const QString text = guard.acquireProfile(options.config.profileDir, options.profileGiven);
    if (!text.isEmpty()) {
        if (OrvaneApplication::hasDisplay()) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Orvane"), text, QMessageBox::Ok);
            box.exec();
        }
        return 1;
    }

    ImageList images;
    OrvaneApplication::setWindowIcon(images.icon(19));
    Node node(options.config);
    node.create();
    // The windows speak the chosen language, or the desktop's; the copy's
    // files and everything it sends stay English.
    WindowLanguages::install(app, WindowLanguages::choose(node.settings().language, QLocale::system().uiLanguages()));
    MainWindow window(node, images);
    SettingsWindow settings(node, window.boardHooks(), &window);
    QObject::connect(&window, &MainWindow::settingsRequested, &settings, [&settings] {
        settings.show();
        settings.raise();
    });

    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &window, &MainWindow::Exit2Click);

    window.show();
    window.FormShow();
    std::unique_ptr<ControlServer> control;
    if (options.controlPort || options.controlListen) {
        control = std::make_unique<ControlServer>(node, options.controlPort);
        QString error;
        if (options.controlPort)
            error = control->listen();
        if (error.isEmpty() && options.controlListen)
            error = control->listenSecurely(options.controlListen->first, options.controlListen->second);
        if (error.isEmpty()) {
            for (const QString &line : control->announcement())
                node.log().log_line(line, LogColour::White, true);
        } else {
            node.reportFault(QStringLiteral("The control interface cannot start: %1").arg(error));
        }
    }
    if (options.start)
        QTimer::singleShot(0, &window, &MainWindow::goClick);
    return app.exec();
}
