#include "directory/ConnectionGuard.h"

#include "directory/DirectoryListener.h"

#include <QRegularExpression>
#include <QTcpSocket>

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

const QRegularExpression &requestLinePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Z]{1,16} [\\x21-\\x7E]+ HTTP/1\\.[01]$"));
    return pattern;
}

// One client behind IPv4 on a dual-stack listener is one address, however it came.
QHostAddress clientAddress(const QTcpSocket *socket)
{
    const QHostAddress address = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

ConnectionGuard::ConnectionGuard(DirectoryListener *listener, QTcpSocket *socket)
    : QObject(socket)
    , m_listener(listener)
    , m_socket(socket)
    , m_peer(clientAddress(socket))
{
    // A request must be complete this long after the connection opened or
    // the last answer went out; a client trickling bytes gets no more.
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(DirectoryListener::RequestDeadline);
    connect(&m_deadline, &QTimer::timeout, this, &ConnectionGuard::drop);
    m_deadline.start();
    m_headerDeadline.setSingleShot(true);
    m_headerDeadline.setInterval(DirectoryListener::HeaderDeadline);
    connect(&m_headerDeadline, &QTimer::timeout, this, &ConnectionGuard::onHeaderDeadline);
    m_headerDeadline.start();
    // Connected before the HTTP layer connects its own, so this runs first.
    connect(socket, &QIODevice::readyRead, this, &ConnectionGuard::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &ConnectionGuard::onBytesWritten);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}

ConnectionGuard::~ConnectionGuard()
{
    release();
    if (m_listener) {
        m_listener->m_http10.remove(m_socket);
        if (m_refused)
            --m_listener->m_refusing;
    }
}

void ConnectionGuard::admit()
{
    if (m_admitted || !m_listener)
        return;
    m_admitted = true;
    ++m_listener->m_openConnections;
    ++m_listener->m_perAddress[m_peer];
}

void ConnectionGuard::release()
{
    if (!m_admitted || !m_listener)
        return;
    m_admitted = false;
    --m_listener->m_openConnections;
    const auto count = m_listener->m_perAddress.find(m_peer);
    if (count != m_listener->m_perAddress.end() && --*count <= 0)
        m_listener->m_perAddress.erase(count);
}

void ConnectionGuard::refuse(int status, const QByteArray &reason)
{
    if (m_refused)
        return;
    m_refused = true;
    release();
    if (m_listener)
        ++m_listener->m_refusing;
    m_headerDeadline.stop();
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

void ConnectionGuard::onReadyRead()
{
    // The HTTP layer reads all there is every time, so what is available
    // now has arrived since the last call.
    const QByteArray arrived = m_socket->peek(m_socket->bytesAvailable());
    m_pending += arrived.size();
    if (!m_lineDone && !checkRequestLine(arrived))
        return;
    if (m_pending > DirectoryListener::MaxRequestBytes) {
        refuse(431, "Request Header Fields Too Large");
        return;
    }
    countHeadEnds(arrived);
}

// The HTTP layer drops a connection whose bytes are not HTTP without a
// word; looking at the first request line lets such a client learn why.
// Later requests are left to the HTTP layer: with pipelining we could not
// tell where they start.
bool ConnectionGuard::checkRequestLine(const QByteArray &arrived)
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
            if (m_line.endsWith("HTTP/1.0") && m_listener)
                m_listener->m_http10.insert(m_socket);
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

// A head ends with an empty line. Only the deadline depends on this count,
// so a body holding an empty line merely hands its request to the longer
// deadline of a whole request.
void ConnectionGuard::countHeadEnds(const QByteArray &arrived)
{
    for (char c : arrived) {
        if (c == '\r')
            continue;
        if (c != '\n') {
            ++m_lineChars;
            m_headStarted = true;
            continue;
        }
        if (m_lineChars == 0 && m_headStarted) {
            ++m_heads;
            m_headStarted = false;
        }
        m_lineChars = 0;
    }
    if (m_heads > m_answers)
        m_headerDeadline.stop();
}

void ConnectionGuard::onBytesWritten()
{
    if (m_socket->bytesToWrite() > 0)
        return;
    if (m_refused) {
        shutdownWriting(m_socket);
        return;
    }
    // An answer went out: the next request starts from nothing. Answers
    // that left together count as one, which only gives their connection
    // the longer deadline.
    m_deadline.start();
    m_pending = 0;
    ++m_answers;
    if (m_heads <= m_answers) {
        m_heads = m_answers;
        m_headerDeadline.start();
    }
}

void ConnectionGuard::onHeaderDeadline()
{
    // Idle between requests: just close. Halfway through a head: say why.
    if (m_pending == 0)
        drop();
    else
        refuse(408, "Request Timeout");
}

void ConnectionGuard::discardInput()
{
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->skip(m_socket->bytesAvailable());
}

void ConnectionGuard::drop()
{
    m_socket->abort();
    m_socket->deleteLater();
}
