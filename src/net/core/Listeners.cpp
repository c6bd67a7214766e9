#include "net/core/Listeners.h"

#include <QMetaMethod>
#include "net/core/PeerSocket.h"

#include <QTcpSocket>

void BlockingListener::incomingConnection(qintptr descriptor)
{
    if (isSignalConnected(QMetaMethod::fromSignal(&BlockingListener::descriptorArrived))) {
        Q_EMIT descriptorArrived(descriptor);
        return;
    }
    // Nobody serves this port yet: close the connection rather than leak it.
    QTcpSocket socket;
    socket.setSocketDescriptor(descriptor);
    socket.abort();
}

void PeerServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new PeerSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

Listeners::Listeners(QObject *parent)
    : QObject(parent)
{
    for (Port port : {Port::Control, Port::Link, Port::Chat, Port::Listing, Port::Board})
        m_servers.insert(port, new PeerServer(this));
    for (Port port : {Port::Transfer, Port::LinkTransfer})
        m_servers.insert(port, new BlockingListener(this));
}

QList<Port> Listeners::portsFor(bool isPublic)
{
    QList<Port> ports{Port::Control, Port::Transfer, Port::Listing, Port::Chat};
    if (isPublic)
        ports << Port::Link << Port::LinkTransfer;
    return ports;
}

QList<Listeners::Failure> Listeners::StartListeners(bool isPublic, const QHostAddress &address,
                                                    int portOffset)
{
    QList<Failure> failures;
    for (Port port : portsFor(isPublic))
        if (const std::optional<Failure> failure = open(port, address, portOffset))
            failures.append(*failure);
    return failures;
}

std::optional<Listeners::Failure> Listeners::open(Port port, const QHostAddress &address, int portOffset)
{
    QTcpServer *server = m_servers.value(port);
    if (server->isListening())
        return std::nullopt; // a repeated Start keeps what the first one opened
    const QHostAddress bindTo = address.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : address;
    const quint16 number = portNumber(port, portOffset);
    if (!server->listen(bindTo, number))
        return Failure{port, number, server->errorString()};
    return std::nullopt;
}

QString Listeners::Failure::text() const
{
    return QStringLiteral("Port %1 could not be opened : %2").arg(number).arg(reason);
}

void Listeners::StopListeners()
{
    for (Port port : {Port::Control, Port::Transfer, Port::Listing, Port::Chat, Port::Link,
                      Port::LinkTransfer, Port::Board})
        m_servers.value(port)->close();
}

bool Listeners::isListening(Port port) const
{
    const QTcpServer *s = server(port);
    return s && s->isListening();
}
