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
    for (Port port : {Port::Control, Port::Link, Port::Chat, Port::Listing})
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
    const QHostAddress bindTo = address.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : address;
    QList<Failure> failures;
    for (Port port : portsFor(isPublic)) {
        QTcpServer *server = m_servers.value(port);
        if (server->isListening())
            continue; // a repeated Start keeps what the first one opened
        const quint16 number = portNumber(port, portOffset);
        if (!server->listen(bindTo, number))
            failures.append(Failure{port, number, server->errorString()});
    }
    return failures;
}

void Listeners::StopListeners()
{
    for (Port port : {Port::Control, Port::Transfer, Port::Listing, Port::Chat, Port::Link,
                      Port::LinkTransfer})
        m_servers.value(port)->close();
}

bool Listeners::isListening(Port port) const
{
    const QTcpServer *s = server(port);
    return s && s->isListening();
}
