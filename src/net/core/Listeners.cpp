#include "net/core/Listeners.h"

#include <QMetaMethod>
#include "net/core/PeerSocket.h"
#include "net/core/WorkerSocket.h"

#include <QTcpSocket>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

#include <limits>

void BlockingListener::incomingConnection(qintptr descriptor)
{
    if (auto *listeners = qobject_cast<Listeners *>(parent()); listeners && !listeners->accepted(this, descriptor)) {
        closeDescriptor(descriptor);
        return;
    }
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
    if (m_silent.size() >= MaxSilent)
        dropOldestSilent();
    if (auto *listeners = qobject_cast<Listeners *>(parent()); listeners && !listeners->accepted(this, descriptor)) {
        delete socket; // and its descriptor
        return;
    }
    m_silent.append(socket);
    const auto spoke = [this, socket] { m_silent.removeOne(socket); };
    // Connected ahead of the port's service, so it runs first on the first read.
    connect(socket, &QIODevice::readyRead, this, spoke, Qt::SingleShotConnection);
    connect(socket, &QAbstractSocket::disconnected, this, spoke);
    connect(socket, &QObject::destroyed, this, spoke);
    addPendingConnection(socket);
}

bool PeerServer::dropOldestSilent()
{
    if (m_silent.isEmpty())
        return false;
    // The service sees it go as any departure.
    m_silent.takeFirst()->abort();
    return true;
}

Listeners::Listeners(QObject *parent)
    : QObject(parent)
{
    for (Port port : {Port::Control, Port::Link, Port::Chat, Port::Listing, Port::Board})
        m_servers.insert(port, new PeerServer(this));
    for (Port port : {Port::Transfer, Port::LinkTransfer})
        m_servers.insert(port, new BlockingListener(this));
    // Descriptors are numbered from the lowest free one: an accepted one
    // this high means that nearly all below the limit are taken.
    m_scarceFrom = std::numeric_limits<qintptr>::max();
#ifndef Q_OS_WIN
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
        && files.rlim_cur < rlim_t(std::numeric_limits<int>::max()))
        m_scarceFrom = qintptr(files.rlim_cur) - ReservedDescriptors;
#endif
    // Where Qt stops accepting on a port after a failed accept, it would
    // leave the port deaf for good: make room, or try again a moment later.
    for (QTcpServer *server : std::as_const(m_servers))
        connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::SocketResourceError && dropSilent(DropWhenScarce) > 0)
                server->resumeAccepting();
            else
                pause(server);
        });
}

bool Listeners::accepted(QTcpServer *server, qintptr descriptor)
{
    // Room is made before the descriptors run out: once they have, a port
    // can take nobody, and Qt tries again and again at full speed.
    if (descriptor < m_scarceFrom || dropSilent(DropWhenScarce) > 0)
        return true;
    pause(server);
    return false;
}

void Listeners::pause(QTcpServer *server)
{
    server->pauseAccepting();
    QTimer::singleShot(AcceptPauseMs, server, [server] { server->resumeAccepting(); });
}

int Listeners::dropSilent(int count)
{
    int dropped = 0;
    // Each time the port that holds most connections that have sent nothing gives up its oldest.
    for (; dropped < count; ++dropped) {
        PeerServer *fullest = nullptr;
        for (QTcpServer *server : std::as_const(m_servers))
            if (auto *peers = qobject_cast<PeerServer *>(server))
                if (!fullest || peers->silentConnections() > fullest->silentConnections())
                    fullest = peers;
        if (!fullest || !fullest->dropOldestSilent())
            break;
    }
    return dropped;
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
