/*
 * Closes a connection whose peer is too slow, using one single-shot timer that traffic restarts or
 * stops, or that nothing but a disconnect stops when bytes are not steps.
 */
#include "net/core/StepDeadline.h"

#include <QTcpSocket>

void StepDeadline::attach(QTcpSocket *socket, int firstMs, int nextMs)
{
    // A connection handed on from the secure port takes its new port's deadlines.
    delete socket->findChild<StepDeadline *>(QString(), Qt::FindDirectChildrenOnly);
    // The socket is the parent and frees it.
    new StepDeadline(socket, firstMs, nextMs);
}

void StepDeadline::attachWhole(QTcpSocket *socket, int ms)
{
    delete socket->findChild<StepDeadline *>(QString(), Qt::FindDirectChildrenOnly);
    new StepDeadline(socket, ms, 0, false);
}

StepDeadline::StepDeadline(QTcpSocket *socket, int firstMs, int nextMs, bool bytesAreSteps)
    : QObject(socket)
    , m_socket(socket)
    , m_nextMs(nextMs)
{
    m_timer.setSingleShot(true);
    // Keeps the timer from aborting a connection that has already closed.
    connect(socket, &QAbstractSocket::disconnected, &m_timer, &QTimer::stop);
    m_timer.start(firstMs);
    if (!bytesAreSteps) {
        connect(&m_timer, &QTimer::timeout, socket, &QAbstractSocket::abort);
        return;
    }
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A first message already taken in, its read not yet handled, is the step made.
        if (!m_spoke && m_socket->bytesAvailable() > 0)
            progressed();
        else
            m_socket->abort();
    });
    connect(socket, &QIODevice::readyRead, this, &StepDeadline::progressed);
    // Our own writes extend the time only after the peer's first message, so sending to a silent
    // peer does not keep it connected.
    connect(socket, &QIODevice::bytesWritten, this, [this] {
        if (m_spoke && m_nextMs > 0)
            m_timer.start(m_nextMs);
    });
}

void StepDeadline::progressed()
{
    m_spoke = true;
    // With `nextMs` 2000, a message at 3000 ms moves the deadline to 5000; with 0 the first
    // message ends the watch.
    if (m_nextMs > 0)
        m_timer.start(m_nextMs);
    else
        m_timer.stop();
}
