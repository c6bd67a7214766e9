#include "net/core/Listeners.h"

#include "app/core/Timings.h"
#include "net/core/PeerSocket.h"
#include "net/core/StepDeadline.h"
#include "net/core/WorkerSocket.h"

#include <QMetaMethod>
#include <QTcpSocket>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

#include <limits>

PortRules PortRules::forPort(Port port, const Timings &timings)
{
    PortRules rules;
    rules.firstMs = timings.firstMessage;
    switch (port) {
    case Port::Control:
        // A household's greetings, polls, searches, cards and messages at
        // once; the asker is done within its search's lifetime.
        rules.perAddress = 64;
        rules.nextMs = timings.searchLifetime;
        break;
    case Port::Link:
        // Ten links for each of a few private copies behind one router.
        rules.perAddress = 40;
        break;
    case Port::Chat:
    case Port::Board:
        // A window each for the people behind one router.
        rules.perAddress = 16;
        break;
    case Port::Listing:
        // Several explorers at once, each with folders on their way.
        // A request may wait long on this side (its turn in the answer
        // budget, a guessed password slowed), so only the first step is timed.
        rules.perAddress = 64;
        break;
    case Port::Transfer:
        // The uploader speaks first; its workers bound the later steps.
        // Past the share the downloader hears what full slots say, and asks again later.
        rules.perAddress = 32;
        rules.refusal = "MAXUP";
        break;
    case Port::LinkTransfer:
        rules.perAddress = 32;
        break;
    case Port::Secure:
        // Any of the above through one port: a household's share of all of
        // them. The handshake and the line naming the port come within the
        // first step's time; the port's own deadlines hold after it.
        rules.perAddress = 128;
        break;
    }
    return rules;
}

BlockingListener::BlockingListener(const PortRules &rules, QObject *parent)
    : QTcpServer(parent)
    , m_rules(rules)
    , m_shares(ConnectionShares::create(rules.perAddress))
{
}

void BlockingListener::incomingConnection(qintptr descriptor)
{
    if (auto *listeners = qobject_cast<Listeners *>(parent()); listeners && !listeners->accepted(this, descriptor)) {
        closeDescriptor(descriptor);
        return;
    }
    ConnectionHold hold = m_shares->take(peerAddressOf(descriptor));
    if (hold && isSignalConnected(QMetaMethod::fromSignal(&BlockingListener::descriptorArrived))) {
        Q_EMIT descriptorArrived(descriptor, hold);
        return;
    }
    // Past the address's share, or nobody serves this port yet: close the
    // connection rather than leak it. A fresh connection takes the few
    // bytes of a refusal at once.
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(descriptor)) {
        closeDescriptor(descriptor);
        return;
    }
    if (!hold && !m_rules.refusal.isEmpty()) {
        socket.write(m_rules.refusal);
        socket.flush();
        socket.disconnectFromHost();
    }
    socket.abort();
}

PeerServer::PeerServer(const PortRules &rules, QObject *parent)
    : QTcpServer(parent)
    , m_rules(rules)
    , m_shares(ConnectionShares::create(rules.perAddress))
{
}

PeerServer::~PeerServer()
{
    // The connections close after this object's own fields have gone.
    for (QTcpSocket *socket : std::as_const(m_open))
        socket->disconnect(this);
    m_open.clear();
}

void PeerServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new PeerSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_encryption) {
        socket->setSslConfiguration(*m_encryption);
        socket->startServerEncryption();
    }
    // An address past its share is not served: the others' places stay theirs.
    ConnectionHold hold = m_shares->take(socket->peerAddress());
    if (!hold) {
        delete socket; // and its descriptor
        return;
    }
    if (m_silent.size() >= MaxSilent)
        dropOldestSilent();
    if (auto *listeners = qobject_cast<Listeners *>(parent()); listeners && !listeners->accepted(this, descriptor)) {
        delete socket;
        return;
    }
    m_open.append(socket);
    m_holds.insert(socket, std::move(hold));
    m_silent.append(socket);
    const auto spoke = [this, socket] { m_silent.removeOne(socket); };
    // Connected ahead of the port's service, so it runs first on the first read.
    connect(socket, &QIODevice::readyRead, this, spoke, Qt::SingleShotConnection);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { forget(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    StepDeadline::attach(socket, m_rules.firstMs, m_rules.nextMs);
    addPendingConnection(socket);
}

ConnectionHold PeerServer::release(QTcpSocket *socket)
{
    ConnectionHold hold = m_holds.take(socket);
    forget(socket);
    return hold;
}

void PeerServer::forget(QTcpSocket *socket)
{
    m_silent.removeOne(socket);
    m_open.removeOne(socket);
    m_holds.remove(socket);
    socket->disconnect(this);
}

bool PeerServer::dropOldestSilent()
{
    if (m_silent.isEmpty())
        return false;
    // The service sees it go as any departure.
    m_silent.takeFirst()->abort();
    return true;
}

bool PeerServer::dropOldestFrom(const QHostAddress &address)
{
    for (QTcpSocket *socket : std::as_const(m_open))
        if (socket->peerAddress() == address) {
            socket->abort();
            forget(socket);
            return true;
        }
    return false;
}

Listeners::Listeners(const Timings &timings, QObject *parent)
    : QObject(parent)
{
    for (Port port : {Port::Control, Port::Link, Port::Chat, Port::Listing, Port::Board, Port::Secure})
        m_servers.insert(port, new PeerServer(PortRules::forPort(port, timings), this));
    for (Port port : {Port::Transfer, Port::LinkTransfer})
        m_servers.insert(port, new BlockingListener(PortRules::forPort(port, timings), this));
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
            if (error == QAbstractSocket::SocketResourceError && makeRoom(DropWhenScarce) > 0)
                server->resumeAccepting();
            else
                pause(server);
        });
}

bool Listeners::accepted(QTcpServer *server, qintptr descriptor)
{
    // Room is made before the descriptors run out: once they have, a port
    // can take nobody, and Qt tries again and again at full speed.
    if (descriptor < m_scarceFrom || makeRoom(DropWhenScarce) > 0)
        return true;
    pause(server);
    return false;
}

void Listeners::pause(QTcpServer *server)
{
    server->pauseAccepting();
    QTimer::singleShot(AcceptPauseMs, server, [server] { server->resumeAccepting(); });
}

int Listeners::makeRoom(int count)
{
    int dropped = dropSilent(count);
    while (dropped < count && dropFromBiggestHolder())
        ++dropped;
    return dropped;
}

bool Listeners::dropFromBiggestHolder()
{
    // Open connections per address over every port; a peer with only one
    // is never closed to make room for another.
    QHash<QHostAddress, int> held;
    QHostAddress biggest;
    int most = 1;
    for (QTcpServer *server : std::as_const(m_servers))
        if (auto *peers = qobject_cast<PeerServer *>(server))
            for (QTcpSocket *socket : peers->openConnections()) {
                const QHostAddress address = socket->peerAddress();
                if (int &count = held[address]; ++count > most) {
                    most = count;
                    biggest = address;
                }
            }
    if (biggest.isNull())
        return false;
    PeerServer *fullest = nullptr;
    for (QTcpServer *server : std::as_const(m_servers))
        if (auto *peers = qobject_cast<PeerServer *>(server))
            if (!fullest || peers->heldBy(biggest) > fullest->heldBy(biggest))
                fullest = peers;
    return fullest && fullest->dropOldestFrom(biggest);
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
    QList<Port> ports = portsFor(isPublic);
    if (peerServer(Port::Secure)->isEncrypted())
        ports << Port::Secure;
    for (Port port : ports)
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
                      Port::LinkTransfer, Port::Board, Port::Secure})
        m_servers.value(port)->close();
}

bool Listeners::isListening(Port port) const
{
    const QTcpServer *s = server(port);
    return s && s->isListening();
}
