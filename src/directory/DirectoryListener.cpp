#include "directory/DirectoryListener.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

QByteArray closingAnswer(int status, const QByteArray &reason)
{
    const QByteArray body = reason + "\r\n";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
           + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

// Sends FIN but keeps reading: closing outright while the client is still
// sending would reset the connection, and the client could lose our answer.
void shutdownWriting(QTcpSocket *socket)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(socket->socketDescriptor()), SD_SEND);
#else
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
}

} // namespace

// Lives as a child of its socket, so it goes when the socket goes. Its
// deadline is a timer of its own, not a socket signal, so that it still fires
// when the HTTP layer has cut the socket's connections.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(DirectoryListener *listener, QTcpSocket *socket)
        : QObject(socket)
        , m_listener(listener)
        , m_socket(socket)
    {
        ++m_listener->m_openConnections;
        // A request must be complete this long after the connection opened or
        // the last answer went out; a client trickling bytes gets no more.
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(DirectoryListener::RequestDeadline);
        connect(&m_deadline, &QTimer::timeout, this, &ConnectionGuard::drop);
        m_deadline.start();
        // Connected before the HTTP layer connects its own, so this runs first.
        connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::onReadyRead);
        connect(socket, &QIODevice::bytesWritten, this, &ConnectionGuard::onBytesWritten);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }

    ~ConnectionGuard() override
    {
        if (m_listener)
            --m_listener->m_openConnections;
    }

    // Answers with an error and ends the connection, whatever the HTTP layer
    // was doing with it.
    void refuse(int status, const QByteArray &reason)
    {
        if (m_refused)
            return;
        m_refused = true;
        QObject::disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        connect(m_socket, &QIODevice::readyRead, this, &ConnectionGuard::discardInput);
        connect(m_socket, &QIODevice::bytesWritten, this, &ConnectionGuard::onBytesWritten,
                Qt::UniqueConnection);
        connect(m_socket, &QAbstractSocket::disconnected, m_socket, &QObject::deleteLater,
                Qt::UniqueConnection);
        discardInput();
        m_socket->write(closingAnswer(status, reason));
        m_deadline.setInterval(std::chrono::seconds(5));
        m_deadline.start();
    }

private:
    void onReadyRead()
    {
        // The HTTP layer reads all there is every time, so what is available
        // now has arrived since the last call.
        const QByteArray arrived = m_socket->peek(m_socket->bytesAvailable());
        m_pending += arrived.size();
        if (!m_lineDone && !checkRequestLine(arrived))
            return;
        if (m_pending > DirectoryListener::MaxRequestBytes)
            refuse(431, "Request Header Fields Too Large");
    }

    // The HTTP layer drops a connection whose bytes are not HTTP without a
    // word; looking at the first request line lets such a client learn why.
    // Later requests are left to the HTTP layer: with pipelining we could not
    // tell where they start.
    bool checkRequestLine(const QByteArray &arrived)
    {
        for (char c : arrived) {
            if (m_line.isEmpty() && (c == '\r' || c == '\n'))
                continue;
            if (m_line.size() >= DirectoryListener::MaxRequestBytes) {
                refuse(414, "URI Too Long");
                return false;
            }
            if (c == '\n') {
                m_lineDone = true;
                if (m_line.endsWith('\r'))
                    m_line.chop(1);
                if (!requestLinePattern().match(QLatin1StringView(m_line)).hasMatch()) {
                    refuse(400, "Bad Request");
                    return false;
                }
                return true;
            }
            if (quint8(c) >= 0x7F || (quint8(c) < 0x20 && c != '\r')) {
                refuse(400, "Bad Request");
                return false;
            }
            m_line += c;
        }
        return true;
    }

    static const QRegularExpression &requestLinePattern()
    {
        static const QRegularExpression pattern(
            QStringLiteral("^[A-Z]{1,16} [\\x21-\\x7E]+ HTTP/1\\.[01]$"));
        return pattern;
    }

    void onBytesWritten()
    {
        if (m_socket->bytesToWrite() > 0)
            return;
        if (m_refused) {
            shutdownWriting(m_socket);
            return;
        }
        // An answer went out: the next request starts from nothing.
        m_deadline.start();
        m_pending = 0;
    }

    void discardInput()
    {
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->skip(m_socket->bytesAvailable());
    }

    void drop()
    {
        m_socket->abort();
        m_socket->deleteLater();
    }

    QPointer<DirectoryListener> m_listener;
    QTcpSocket *m_socket;
    QTimer m_deadline;
    QByteArray m_line;
    qint64 m_pending = 0;
    bool m_lineDone = false;
    bool m_refused = false;
};

DirectoryListener::DirectoryListener(QObject *parent)
    : QTcpServer(parent)
{
}

void DirectoryListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto *guard = new ConnectionGuard(this, socket);
    if (m_openConnections > MaxConnections) {
        guard->refuse(503, "Service Unavailable");
        return;
    }
    addPendingConnection(socket);
}
