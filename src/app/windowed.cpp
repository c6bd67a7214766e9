#include "app/core/CommandLine.h"
#include "app/core/InstanceGuard.h"
#include "app/core/Node.h"
#include "app/core/TerminationSignals.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/OrvaneApplication.h"
#include "app/ui/SettingsWindow.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Options first, before any window or file: a bad one changes nothing.
    CommandLine options = CommandLine::parse(arguments);
    switch (options.outcome) {
    case CommandLine::Outcome::Help:
    case CommandLine::Outcome::Version:
        std::fputs(qPrintable(options.message), stdout);
        return 0;
    case CommandLine::Outcome::Error:
        std::fputs(qPrintable(options.message), stderr);
        return 2;
    case CommandLine::Outcome::Run:
        break;
    }

    OrvaneApplication app(argc, argv);
    if (options.config.profileDir.isEmpty())
        options.config.profileDir = CommandLine::defaultProfileDir();

    InstanceGuard guard;
    QString reason;
    const InstanceGuard::Outcome locked =
        guard.acquire(InstanceGuard::lockPath(options.config.profileDir, options.profileGiven), &reason);
    if (locked != InstanceGuard::Outcome::Acquired) {
        const QString text = locked == InstanceGuard::Outcome::HeldByAnother
            ? QStringLiteral("Orvane is already runing, You can run only one instance of this program ")
            : QStringLiteral("Orvane cannot start: %1").arg(reason);
        std::fprintf(stderr, "%s\n", qPrintable(text));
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
    if (options.start)
        QTimer::singleShot(0, &window, &MainWindow::goClick);
    return app.exec();
}
