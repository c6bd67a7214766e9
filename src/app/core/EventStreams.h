#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// The open event streams of the web page (text/event-stream): each is a
// connection of the control interface that has had its answer's head and
// now receives every event, until it closes, its session ends, or it falls
// too far behind. At most MaxStreams are open: a new one closes the oldest.
// A comment line goes out every KeepAlive, so that a connection through a
// tunnel or a proxy is not taken for dead.
class EventStreams : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxStreams = 8;
    static constexpr qint64 MaxBacklog = 1024 * 1024;
    static constexpr std::chrono::seconds KeepAlive{15};

    explicit EventStreams(QObject *parent = nullptr);

    // Takes `socket`, whose head has been written, for `session` (empty for
    // a client with the token), until `expiry`, the session's.
    void add(QTcpSocket *socket, const QByteArray &session, QDeadlineTimer expiry = QDeadlineTimer::Forever);
    void send(const QByteArray &name, const QJsonObject &data);
    void closeSession(const QByteArray &session);
    int count();

private:
    void write(const QByteArray &bytes);

    struct Stream {
        QPointer<QTcpSocket> socket;
        QByteArray session;
        QDeadlineTimer expiry;
    };
    QList<Stream> m_streams; // the oldest first
    QTimer m_keepAlive;
};
