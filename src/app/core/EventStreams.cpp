/*
 * Fans each event out to all connected sockets in one pass, which also ends expired or lagging
 * streams. The keep-alive timer uses the same pass, so an expired session is noticed even when no
 * events occur; it runs only while streams are listed.
 */
#include "app/core/EventStreams.h"

#include "app/core/WebSessions.h"

#include <QJsonDocument>
#include <QTcpSocket>

EventStreams::EventStreams(QObject *parent)
    : QObject(parent)
{
    m_keepAlive.setInterval(KeepAlive);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { write(": keep-alive\n\n"); });
}

int EventStreams::count()
{
    // QPointer turns null when its socket is destroyed, so counting also prunes.
    m_streams.removeIf([](const Stream &stream) { return stream.socket.isNull(); });
    return int(m_streams.size());
}

void EventStreams::add(QTcpSocket *socket, const QByteArray &session, QDeadlineTimer expiry)
{
    // count() has just removed null entries, so the first socket can be used without a test.
    while (count() >= MaxStreams) {
        QTcpSocket *oldest = m_streams.takeFirst().socket;
        oldest->disconnectFromHost();
    }
    m_streams.append({socket, session, expiry});
    if (!m_keepAlive.isActive())
        m_keepAlive.start();
}

void EventStreams::send(const QByteArray &name, const QJsonObject &data)
{
    write("event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n");
}

void EventStreams::write(const QByteArray &bytes)
{
    for (const Stream &stream : std::as_const(m_streams)) {
        QTcpSocket *socket = stream.socket;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // A session that ran out ends its streams; the page then signs in again.
        if (stream.expiry.hasExpired()) {
            socket->disconnectFromHost();
            continue;
        }
        // A page that does not read is not kept up with: it loads afresh
        // when its stream opens again.
        if (socket->bytesToWrite() > MaxBacklog) {
            // abort() discards the backlog; disconnectFromHost() would wait for it to be written.
            socket->abort();
            continue;
        }
        socket->write(bytes);
    }
    if (count() == 0)
        m_keepAlive.stop();
}

void EventStreams::closeSession(const QByteArray &session)
{
    // Streams without a session never match, so they stay open.
    for (const Stream &stream : std::as_const(m_streams))
        if (stream.socket && !session.isEmpty() && WebSessions::sameSecret(stream.session, session))
            stream.socket->disconnectFromHost();
}
