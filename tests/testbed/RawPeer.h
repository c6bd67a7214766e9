#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A peer made of one raw socket: it sends exact bytes and reads exact bytes,
// waiting on socket events with a time limit, never sleeping.
class RawPeer
{
public:
    // Binds to `from` (a loopback address) so the other side sees that address.
    explicit RawPeer(const QString &from = QStringLiteral("127.0.0.1"));

    bool connectTo(const QString &host, quint16 port, int timeoutMs = 5000);
    // Takes over a connection that a listener accepted.
    bool adopt(qintptr descriptor);
    // Stops taking bytes from the connection, so that the sender stalls
    // once the kernel's buffers are full; and starts again.
    void stopReading();
    void resumeReading();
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

// A listener whose connections become RawPeers: the far end of a connection
// that the copy under test makes.
class RawListener : public QTcpServer
{
public:
    bool listenOn(const QString &address, quint16 port) { return listen(QHostAddress(address), port); }
    // The next connection within the time, else null.
    std::unique_ptr<RawPeer> next(int timeoutMs = 5000);

protected:
    void incomingConnection(qintptr descriptor) override { m_waiting.append(descriptor); }

private:
    QList<qintptr> m_waiting;
};
