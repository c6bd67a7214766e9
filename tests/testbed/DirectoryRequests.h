#pragma once

#include "net/core/DirectoryCodec.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSet>
#include <QTcpSocket>

// What a copy sends the directory and reads from its answer, for the tests
// that speak to a running orvane-directory.

inline QByteArray idnOf(const QByteArray &address)
{
    return DirectoryCodec::ScrambleNumber(DirectoryCodec::AddressToNumber(address));
}

inline QByteArray checkInTarget(const QByteArray &address)
{
    return QByteArray("/") + DirectoryCodec::ScriptName + DirectoryCodec::CheckInQuery + idnOf(address);
}

inline QByteArray listTarget()
{
    return QByteArray("/") + DirectoryCodec::ScriptName + DirectoryCodec::ListQuery;
}

// The addresses of a list answer, read as a copy reads them.
inline QSet<QByteArray> listedAddresses(const QByteArray &answer)
{
    QSet<QByteArray> addresses;
    const qsizetype start = answer.indexOf(DirectoryCodec::ListStartMarker);
    const qsizetype end = answer.indexOf(DirectoryCodec::ListEndMarker);
    if (start < 0 || end < start)
        return addresses;
    QList<QByteArray> lines = answer.mid(start, end - start).split('\n');
    lines.removeFirst();
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (!line.isEmpty())
            addresses.insert(DirectoryCodec::NumberToAddress(DirectoryCodec::UnscrambleNumber(line)));
    }
    return addresses;
}

// The address that a check-in target lists, so that the request can come
// from that address as a copy's does (any 127/8 address can be bound on
// Linux); null for other targets.
inline QHostAddress claimedBy(const QByteArray &target)
{
    const qsizetype idn = target.indexOf("IDN=");
    if (idn < 0)
        return {};
    return QHostAddress(QString::fromLatin1(
        DirectoryCodec::NumberToAddress(DirectoryCodec::UnscrambleNumber(target.mid(idn + 4)))));
}

inline QByteArray rawGet(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// One request on a connection of its own to `to`, from `from` when given;
// done when the service has closed it.
class RawClient : public QObject
{
public:
    RawClient(quint16 port, const QByteArray &request, const QHostAddress &from = {},
              const QHostAddress &to = QHostAddress(QHostAddress::LocalHost))
    {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        connect(&m_socket, &QTcpSocket::connected, this, [this, request] { m_socket.write(request); });
        connect(&m_socket, &QTcpSocket::readyRead, this, &RawClient::collect);
        connect(&m_socket, &QTcpSocket::disconnected, this, &RawClient::finish);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &RawClient::finish);
        if (!from.isNull())
            m_socket.bind(from);
        m_socket.connectToHost(to, port);
    }
    ~RawClient() override { m_socket.disconnect(this); }

    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool done() const { return m_done; }
    QByteArray answer() const { return m_answer; }
    int status() const { return m_answer.startsWith("HTTP/1.") ? m_answer.mid(9, 3).toInt() : 0; }
    QByteArray body() const
    {
        const qsizetype end = m_answer.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : m_answer.mid(end + 4);
    }

private:
    void collect()
    {
        if (m_socket.isReadable())
            m_answer += m_socket.readAll();
    }
    void finish()
    {
        collect();
        m_done = true;
    }

    QTcpSocket m_socket;
    QByteArray m_answer;
    bool m_done = false;
};
