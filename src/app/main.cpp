#include "app/core/CommandLine.h"
#include "app/core/ControlServer.h"
#include "app/core/HeadlessCopy.h"
#include "app/core/InstanceGuard.h"
#include "app/core/Node.h"
#include "app/core/StartCommand.h"
#include "app/core/TerminationSignals.h"
#include "app/core/WindowModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

// A copy without a window: no widget library is ever loaded.
int runHeadless(int argc, char *argv[], CommandLine options)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    if (options.config.profileDir.isEmpty())
        options.config.profileDir = CommandLine::defaultProfileDir();

    InstanceGuard guard;
    if (!guard.acquireProfile(options.config.profileDir, options.profileGiven).isEmpty())
        return 1;

    Node node(options.config);
    node.create();
    // Nobody can pick the folders here: they must be in the settings file,
    // which is written with every setting when it is not there yet.
    const QStringList problems = StartCommand::folderProblems(node.settings());
    if (!problems.isEmpty()) {
        if (!QFile::exists(options.config.iniPath()))
            node.saveSettings();
        std::fprintf(stderr,
                     "orvane: a copy without a window needs a shared folder and a downloads folder.\n"
                     "Set them in %s, section [user_config]:\n  %s\n",
                     qPrintable(QDir::toNativeSeparators(options.config.iniPath())),
                     qPrintable(problems.join(QStringLiteral("\n  "))));
        return 2;
    }

    // The control interface is how such a copy is steered: asked for and
    // not to be had, the copy does not run blind.
    std::unique_ptr<ControlServer> control;
    if (options.controlPort) {
        control = std::make_unique<ControlServer>(node, options.controlPort);
        if (const QString error = control->listen(); !error.isEmpty()) {
            std::fprintf(stderr, "orvane: the control interface cannot start: %s\n", qPrintable(error));
            return 1;
        }
    }

    HeadlessCopy copy(node, stdout);
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::terminationRequested, &app, [&node] {
        node.close();
        QCoreApplication::quit();
    });
    copy.start();
    if (control)
        node.log().log_line(control->announcement(), LogColour::White, true);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // Options first, before any window or file: a bad one changes nothing.
    CommandLine options = CommandLine::parse(CommandLine::arguments(argc, argv));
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
    if (options.headless)
        return runHeadless(argc, argv, std::move(options));
    return WindowModule::run(argc, argv);
}
