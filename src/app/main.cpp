#include "app/core/CommandLine.h"
#include "app/core/ControlServer.h"
#include "app/core/HeadlessCopy.h"
#include "app/core/InstanceGuard.h"
#include "app/core/Node.h"
#include "app/core/StartCommand.h"
#include "app/core/TerminationSignals.h"
#include "app/core/PrivateFiles.h"
#include "app/core/WebPassword.h"
#include "app/core/WindowModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

#include <termios.h>
#include <unistd.h>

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
    if (options.controlPort || options.controlListen) {
        control = std::make_unique<ControlServer>(node, options.controlPort);
        QString error;
        if (options.controlPort)
            error = control->listen();
        if (error.isEmpty() && options.controlListen)
            error = control->listenSecurely(options.controlListen->first, options.controlListen->second);
        if (!error.isEmpty()) {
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
    // The keyprint goes to the log and so to stdout too, where the user
    // compares it with what the browser shows.
    if (control)
        for (const QString &line : control->announcement())
            node.log().log_line(line, LogColour::White, true);
    return app.exec();
}

} // namespace

// --web-password: the password is read from standard input (never from the
// command line, where other users see it), and only its salted hash kept.
static int setWebPassword(CommandLine options)
{
    if (options.config.profileDir.isEmpty())
        options.config.profileDir = CommandLine::defaultProfileDir();
    if (!PrivateFiles::makeFolder(options.config.profileDir)) {
        std::fprintf(stderr, "orvane: the profile folder %s cannot be made\n", qPrintable(options.config.profileDir));
        return 1;
    }
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs("Web page password (empty: none): ", stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    const QString password = QString::fromUtf8(in.readLine(1024)).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    if (!password.isEmpty() && password.size() < WebPassword::MinimumLength) {
        std::fprintf(stderr, "orvane: the web password needs at least %d characters\n", WebPassword::MinimumLength);
        return 2;
    }
    const QString path = QDir(options.config.profileDir).filePath(QLatin1String(WebPassword::FileName));
    QString error;
    if (!WebPassword::store(path, password, &error)) {
        std::fprintf(stderr, "orvane: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stdout, password.isEmpty() ? "The web page takes only the token now.\n"
                                            : "The web page takes this password from now on.\n");
    return 0;
}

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
    if (options.webPassword)
        return setWebPassword(std::move(options));
    if (options.headless)
        return runHeadless(argc, argv, std::move(options));
    return WindowModule::run(argc, argv);
}
