#pragma once

#include "net/core/ConnectionShares.h"
#include "net/core/Ports.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>
#include <optional>

struct Timings;

// What a port allows one source address and each of its connections.
struct PortRules {
    // Open connections from one address at a time: what a household behind
    // one router needs at once, with room to spare.
    int perAddress = 0;
    // A connection's first message is due within this of the accept.
    int firstMs = 0;
    // Then bytes move either way at least this often until the peer closes;
    // 0 where a connection may rest (a chat, a board, a link) or wait on
    // this side for long (a listing).
    int nextMs = 0;
    // Sent to a connection past its address's share before it is closed.
    QByteArray refusal;

    static PortRules forPort(Port port, const Timings &timings);
};

// A listener whose connections are served on worker threads: it hands each
// accepted descriptor on instead of making a socket on this thread.
class BlockingListener : public QTcpServer
{
    Q_OBJECT
public:
    explicit BlockingListener(const PortRules &rules, QObject *parent = nullptr);

    int heldBy(const QHostAddress &address) const { return m_shares->held(address); }

Q_SIGNALS:
    // The receiver keeps `hold` for as long as the connection is open.
    void descriptorArrived(qintptr descriptor, const ConnectionHold &hold);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    const PortRules m_rules;
    std::shared_ptr<ConnectionShares> m_shares;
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

    explicit PeerServer(const PortRules &rules, QObject *parent = nullptr);
    ~PeerServer() override;

    int silentConnections() const { return int(m_silent.size()); }
    // Closes the oldest connection that has sent nothing; false when none.
    bool dropOldestSilent();
    // Open connections from `address`, and closing the oldest of them.
    int heldBy(const QHostAddress &address) const { return m_shares->held(address); }
    bool dropOldestFrom(const QHostAddress &address);
    // Open connections, oldest first.
    const QList<QTcpSocket *> &openConnections() const { return m_open; }
    // The secure port: each connection shakes hands as the server with this.
    void setEncryption(const std::optional<QSslConfiguration> &configuration) { m_encryption = configuration; }
    bool isEncrypted() const { return m_encryption.has_value(); }
    // Hands `socket` over to a worker: no longer counted here, its place in
    // the address's share goes with it.
    ConnectionHold release(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void forget(QTcpSocket *socket);

    const PortRules m_rules;
    std::shared_ptr<ConnectionShares> m_shares;
    QList<QTcpSocket *> m_silent; // oldest first
    QList<QTcpSocket *> m_open;   // oldest first
    QHash<QTcpSocket *, ConnectionHold> m_holds;
    std::optional<QSslConfiguration> m_encryption;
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

    Listeners(const Timings &timings, QObject *parent = nullptr);

    // Opens 715, 721, 724 and 719, and 717 and 722 on a public copy, and
    // the secure port once it has its TLS settings (setEncryption), on
    // `address` (every IPv4 address when null). A port that cannot be opened
    // is reported and the others still open.
    QList<Failure> StartListeners(bool isPublic, const QHostAddress &address, int portOffset);
    // Opens one listener (the board's, while it runs); nothing when it is open.
    std::optional<Failure> open(Port port, const QHostAddress &address, int portOffset);
    // Closes every listener, the board's too.
    void StopListeners();

    // The secure port's TLS settings; none: it stays closed.
    void setEncryption(const std::optional<QSslConfiguration> &configuration)
    {
        peerServer(Port::Secure)->setEncryption(configuration);
    }
    QTcpServer *server(Port port) const { return m_servers.value(port); }
    PeerServer *peerServer(Port port) const { return qobject_cast<PeerServer *>(server(port)); }
    BlockingListener *blocking(Port port) const { return qobject_cast<BlockingListener *>(server(port)); }
    bool isListening(Port port) const;

    static QList<Port> portsFor(bool isPublic);

    // Descriptors kept free below the process's open-file limit for the
    // work that connections ask for (a folder to read, a file to send) and
    // for newcomers: a connection accepted into them makes room, or goes.
    static constexpr int ReservedDescriptors = 64;
    // Connections closed at once when descriptors are scarce.
    static constexpr int DropWhenScarce = 16;
    // With nothing to close, a port stops accepting for this long.
    static constexpr int AcceptPauseMs = 100;

    // Every listener reports each connection it accepts, by descriptor;
    // false when the connection is to be closed unserved (descriptors are
    // scarce and no connection could make room).
    bool accepted(QTcpServer *server, qintptr descriptor);

private:
    // Closes up to `count` connections to free their descriptors: first
    // those that have sent nothing, then those of the address that holds
    // the most. Returns how many it closed.
    int makeRoom(int count);
    int dropSilent(int count);
    bool dropFromBiggestHolder();
    // Stops `server` accepting for a while.
    void pause(QTcpServer *server);

    QMap<Port, QTcpServer *> m_servers;
    qintptr m_scarceFrom = 0; // the lowest descriptor that is scarce
};
