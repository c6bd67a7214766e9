/*
 * Starts the directory program: it parses the options, opens the store, builds the service and the
 * server on it, and runs the event loop until told to quit. Bad options end the process with 2, a
 * store or port that cannot be opened with 1, each with its reason on stderr. The store is
 * declared before the service, server and timer that use it, so it is destroyed after them.
 */
#include "directory/DirectoryOptions.h"
#include "directory/DirectoryServer.h"
#include "directory/DirectoryService.h"
#include "directory/DirectoryStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions: write() is one,
// QCoreApplication::quit() is not. The byte wakes the notifier on the other end, which quits from
// the event loop.
void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the store is closed cleanly.
void quitOnSignals(QCoreApplication &app)
{
    // Without the pair no handler is installed, and the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
#endif

// An IPv6 address needs brackets to keep its colons apart from the port's: "::" with port 8080
// prints as "[::]:8080".
QString hostText(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? u'[' + address.toString() + u']'
               : address.toString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-directory"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

    const DirectoryOptions options = DirectoryOptions::parse(QCoreApplication::arguments());
    switch (options.outcome) {
    case DirectoryOptions::Outcome::ShowHelp:
    case DirectoryOptions::Outcome::ShowVersion:
        std::fprintf(stdout, "%s\n", qPrintable(options.text));
        return 0;
    case DirectoryOptions::Outcome::Invalid:
        std::fprintf(stderr, "orvane-directory: %s\n", qPrintable(options.text));
        return 2;
    case DirectoryOptions::Outcome::Run:
        break;
    }

    const std::unique_ptr<DirectoryStore> opened = DirectoryStore::create(options.database);
    DirectoryStore &store = *opened;
    if (!store.open()) {
        std::fprintf(stderr, "orvane-directory: cannot open the store %s: %s\n",
                     qPrintable(QUrl(options.database).toDisplayString(QUrl::RemovePassword)),
                     qPrintable(store.errorString()));
        return 1;
    }
    const qint64 ttlMs = options.timeToLiveSeconds * 1000;
    DirectoryService service(store, ttlMs, options.maxListed);
    DirectoryServer server(service, TrustedProxies(options.trustedProxies));
    if (!server.listen(options.address, options.port)) {
        std::fprintf(stderr, "orvane-directory: cannot listen on %s:%u: %s\n",
                     qPrintable(hostText(options.address)), unsigned(options.port),
                     qPrintable(server.errorString()));
        return 1;
    }

    // Entries past the time-to-live are never listed; forgetting them only
    // keeps the file small, so once an hour is enough.
    QTimer purge;
    // A time-to-live of 90 seconds purges every 90 seconds, one of a day every hour; the lower
    // bound keeps a tiny value from firing the timer without pause.
    purge.setInterval(std::clamp<qint64>(ttlMs, 1000, 3600 * 1000));
    QObject::connect(&purge, &QTimer::timeout, &purge, [&store, ttlMs] {
        store.forgetSeenUpTo(QDateTime::currentMSecsSinceEpoch() - ttlMs);
    });
    // The timer first fires after a whole interval, so entries that expired while the program was
    // down are dropped here.
    store.forgetSeenUpTo(QDateTime::currentMSecsSinceEpoch() - ttlMs);
    purge.start();

#ifdef Q_OS_UNIX
    quitOnSignals(app);
#endif

    // Scripts and tests that ask for port 0 learn the real port from this line.
    std::fprintf(stdout, "orvane-directory listening on %s:%u\n",
                 qPrintable(hostText(options.address)), unsigned(server.serverPort()));
    // Output to a pipe is buffered in full: unflushed, the line would not reach a waiting reader.
    std::fflush(stdout);
    return app.exec();
}
