#include "net/core/ConnectionTimers.h"

#include "net/core/PeerSocket.h"

#include <QPointer>
#include <QTimer>

namespace ConnectionTimers {

namespace {

QTimer *tickingTimer(PeerSocket *socket, int intervalMs)
{
    auto *timer = new QTimer(socket);
    timer->setInterval(intervalMs);
    timer->start();
    return timer;
}

} // namespace

QTimer *attachConnectWatchdog(PeerSocket *socket, int tickMs)
{
    QTimer *timer = tickingTimer(socket, tickMs);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, ticks] {
        ++*ticks;
        if (*ticks < MaxTicks && !socket->isUp())
            return;
        timer->stop();
        if (socket->isUp())
            timer->deleteLater();
        else
            socket->release();
    });
    return timer;
}

QTimer *attachLinger(PeerSocket *socket, int tickMs)
{
    QTimer *timer = tickingTimer(socket, tickMs);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, ticks] {
        if (++*ticks < MaxTicks)
            return;
        timer->stop();
        socket->release();
    });
    return timer;
}

QTimer *attachSearchLifetime(PeerSocket *socket, int lifetimeMs, std::function<void()> expired)
{
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, expired = std::move(expired)] {
        socket->release();
        if (expired)
            expired();
    });
    timer->start(lifetimeMs);
    return timer;
}

} // namespace ConnectionTimers
