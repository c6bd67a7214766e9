#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QObject>

// A peer made of one raw socket: it sends exact bytes and reads exact bytes,
// waiting on socket events with a time limit, never sleeping.
class RawPeer
{
public:
    // Binds to `from` (a loopback address) so the other side sees that address.
    explicit RawPeer(const QString &from = QStringLiteral("127.0.0.1"));

    bool connectTo(const QString &host, quint16 port, int timeoutMs = 5000);
    void send(const QByteArray &bytes);
    // Reads until `count` bytes arrived or the time is up; returns what came.
    QByteArray readExactly(qsizetype count, int timeoutMs = 5000);
    // Reads until `marker` arrived or the time is up; returns what came, up
    // to the marker's end when it came.
    QByteArray readUntil(const QByteArray &marker, int timeoutMs = 5000);
    // Reads until the peer closes or the time is up; returns everything read.
    QByteArray readUntilClosed(int timeoutMs = 5000);
    // True when the other side closed the connection within the time.
    bool waitForClosed(int timeoutMs = 5000);
    QTcpSocket &socket() { return m_socket; }

private:
    QHostAddress m_from;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};
