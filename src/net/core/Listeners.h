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
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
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

private:
    QMap<Port, QTcpServer *> m_servers;
};
