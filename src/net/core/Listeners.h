#pragma once

#include "net/core/Ports.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <optional>

// A listener whose connections are served on worker threads: it hands each
// accepted descriptor on instead of making a socket on this thread.
class BlockingListener : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

Q_SIGNALS:
    void descriptorArrived(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;
};

// A listener whose connections arrive as PeerSockets, with the fields that
// the handlers of an exchange share.
class PeerServer : public QTcpServer
{
    Q_OBJECT
public:
    // Connections that have sent nothing yet, held at most on one port: past
    // it the oldest of them is closed for the newcomer. Peers speak first
    // and at once, so only idle connections wait here.
    static constexpr int MaxSilent = 256;

    using QTcpServer::QTcpServer;

    int silentConnections() const { return int(m_silent.size()); }
    // Closes the oldest connection that has sent nothing; false when none.
    bool dropOldestSilent();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QList<QTcpSocket *> m_silent; // oldest first
};

// The listeners that Start opens and the end of the program closes.
class Listeners : public QObject
{
    Q_OBJECT
public:
    struct Failure {
        Port port;
        quint16 number;
        QString reason;
        // The log line that tells the user.
        QString text() const;
    };

    explicit Listeners(QObject *parent = nullptr);

    // Opens 715, 721, 724 and 719, and 717 and 722 on a public copy, on
    // `address` (every IPv4 address when null). A port that cannot be opened
    // is reported and the others still open.
    QList<Failure> StartListeners(bool isPublic, const QHostAddress &address, int portOffset);
    // Opens one listener (the board's, while it runs); nothing when it is open.
    std::optional<Failure> open(Port port, const QHostAddress &address, int portOffset);
    // Closes every listener, the board's too.
    void StopListeners();

    QTcpServer *server(Port port) const { return m_servers.value(port); }
    BlockingListener *blocking(Port port) const { return qobject_cast<BlockingListener *>(server(port)); }
    bool isListening(Port port) const;

    static QList<Port> portsFor(bool isPublic);

    // Descriptors kept free below the process's open-file limit for the
    // work that connections ask for (a folder to read, a file to send) and
    // for newcomers: a connection accepted into them makes room, or goes.
    static constexpr int ReservedDescriptors = 64;
    // Connections that have sent nothing closed at once when descriptors
    // are scarce.
    static constexpr int DropWhenScarce = 16;
    // With nothing to close, a port stops accepting for this long.
    static constexpr int AcceptPauseMs = 100;

    // Every listener reports each connection it accepts, by descriptor;
    // false when the connection is to be closed unserved (descriptors are
    // scarce and no connection that has sent nothing could make room).
    bool accepted(QTcpServer *server, qintptr descriptor);

private:
    // Closes up to `count` connections that have sent nothing, to free
    // their descriptors; returns how many it closed.
    int dropSilent(int count);
    // Stops `server` accepting for a while.
    void pause(QTcpServer *server);

    QMap<Port, QTcpServer *> m_servers;
    qintptr m_scarceFrom = 0; // the lowest descriptor that is scarce
};
