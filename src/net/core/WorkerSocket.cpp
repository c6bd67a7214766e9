/*
 * Gives worker threads a connect that blocks yet can be cancelled, and two helpers that work on a
 * raw socket descriptor before or instead of a socket object.
 */
#include "net/core/WorkerSocket.h"

#include <QAbstractSocket>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

bool connectBlocking(QAbstractSocket &socket, const QHostAddress &bindAddress, const QString &host, quint16 port,
                     int timeoutMs, int sliceMs, const std::function<bool()> &giveUp)
{
    socket.setProxy(QNetworkProxy::NoProxy); // peers are always reached directly
    if (!bindAddress.isNull())
        socket.bind(bindAddress);
    // waitForConnected gives up the attempt when its time is over, so the
    // wait runs in a local loop that can also see the worker told to end.
    QEventLoop loop;
    QTimer tick;
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    // The deadline and giveUp are looked at only on a tick: with a slice of 200 ms, a request to
    // end is noticed within about that time.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (giveUp() || deadline.hasExpired())
            loop.quit();
    });
    socket.connectToHost(host, port);
    tick.start(sliceMs);
    // connectToHost may settle the outcome at once, and a quit sent before exec is lost, so the
    // loop is entered only while the attempt is still under way.
    if (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    // giveUp is asked again, so a connection made just as the worker is told to end still counts
    // as a failure.
    return socket.state() == QAbstractSocket::ConnectedState && !giveUp();
}

void closeDescriptor(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}

QHostAddress peerAddressOf(qintptr descriptor)
{
    // sockaddr_storage has room for both IPv4 and IPv6 addresses; length goes in as that room and
    // comes back as the size used.
    sockaddr_storage address{};
#ifdef Q_OS_WIN
    int length = sizeof(address);
    if (::getpeername(SOCKET(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
#else
    socklen_t length = sizeof(address);
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
#endif
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}
