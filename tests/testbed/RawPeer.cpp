#include "testbed/RawPeer.h"

#include <QTest>

// Every wait runs the event loop: the copies under test live in this thread.

RawPeer::RawPeer(const QString &from)
    : m_from(from)
{
    resumeReading();
}

void RawPeer::stopReading()
{
    QObject::disconnect(&m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    m_socket.setReadBufferSize(1);
}

void RawPeer::resumeReading()
{
    m_socket.setReadBufferSize(0);
    QObject::disconnect(&m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_buffer += m_socket.readAll(); });
    // What came while reading was stopped; a socket not yet open holds nothing.
    if (m_socket.isOpen())
        m_buffer += m_socket.readAll();
}

bool RawPeer::connectTo(const QString &host, quint16 port, int timeoutMs)
{
    m_socket.bind(m_from);
    m_socket.connectToHost(host, port);
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState
                                        || m_socket.state() == QAbstractSocket::UnconnectedState; },
                           timeoutMs)
        && m_socket.state() == QAbstractSocket::ConnectedState;
}

bool RawPeer::adopt(qintptr descriptor)
{
    return m_socket.setSocketDescriptor(descriptor);
}

std::unique_ptr<RawPeer> RawListener::next(int timeoutMs)
{
    if (!QTest::qWaitFor([this] { return !m_waiting.isEmpty(); }, timeoutMs))
        return nullptr;
    auto peer = std::make_unique<RawPeer>();
    if (!peer->adopt(m_waiting.takeFirst()))
        return nullptr;
    return peer;
}

void RawPeer::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

QByteArray RawPeer::readExactly(qsizetype count, int timeoutMs)
{
    // A short read is the answer when the time runs out: the caller compares it.
    [[maybe_unused]] const bool arrived = QTest::qWaitFor(
        [&] { return m_buffer.size() >= count || m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    m_buffer += m_socket.readAll();
    const QByteArray out = m_buffer.left(count);
    m_buffer.remove(0, out.size());
    return out;
}

QByteArray RawPeer::readUntil(const QByteArray &marker, int timeoutMs)
{
    [[maybe_unused]] const bool arrived = QTest::qWaitFor(
        [&] { return m_buffer.contains(marker) || m_socket.state() == QAbstractSocket::UnconnectedState; },
        timeoutMs);
    m_buffer += m_socket.readAll();
    const qsizetype at = m_buffer.indexOf(marker);
    const qsizetype count = at < 0 ? m_buffer.size() : at + marker.size();
    const QByteArray out = m_buffer.left(count);
    m_buffer.remove(0, count);
    return out;
}

QByteArray RawPeer::readUntilClosed(int timeoutMs)
{
    waitForClosed(timeoutMs);
    m_buffer += m_socket.readAll();
    const QByteArray out = m_buffer;
    m_buffer.clear();
    return out;
}

bool RawPeer::waitForClosed(int timeoutMs)
{
    const bool closed = QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                                        timeoutMs);
    m_buffer += m_socket.readAll();
    return closed;
}
