#include "net/core/SecureDoor.h"

#include "net/core/CopyIdentity.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"
#include "net/core/StepDeadline.h"

#include <algorithm>

SecureDoor::SecureDoor(PeerServer &server, const Timings &timings, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_timings(timings)
{
}

void SecureDoor::accepted(PeerSocket *socket)
{
    // The handshake and the whole line are the first step: a line begun
    // makes no step, or a few bytes would hold the connection for good.
    StepDeadline::attachWhole(socket, PortRules::forPort(Port::Secure, m_timings).firstMs);
    // A certificate is every peer's name here: one that shows none, or
    // fails the handshake, is closed (the step deadline closes a slow one).
    connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError> &errors) {
        if (keyprintOf(socket->peerCertificate()).isEmpty())
            socket->abort();
        else
            socket->ignoreSslErrors(errors);
    });
    connect(socket, &QSslSocket::encrypted, socket, [socket] {
        socket->PeerKeyprint = keyprintOf(socket->peerCertificate());
        if (socket->PeerKeyprint.isEmpty())
            socket->abort();
    });
    connect(socket, &QIODevice::readyRead, this, [this, socket] { readPreamble(socket); });
    // Also emitted while the socket is being destroyed: only QObject's part is used.
    QObject *object = socket;
    connect(socket, &QAbstractSocket::disconnected, this, [object] { object->deleteLater(); });
}

void SecureDoor::readPreamble(PeerSocket *socket)
{
    // Only the line: what follows is the port's own first message.
    QByteArray line = socket->peek(SecurePreamble::MaxLength + 1);
    if (!SecurePreamble::isComplete(line))
        return;
    const std::optional<SecurePreamble::Line> preamble = SecurePreamble::parse(line);
    if (!preamble || socket->PeerKeyprint.isEmpty() || (m_isOpen && !m_isOpen(preamble->port))) {
        socket->release();
        return;
    }
    // The line names the highest level the caller speaks; both speak what
    // the handshake agreed on, or the lower level the line names.
    settleProtocolLevel(*socket, preamble->level);
    socket->read(line.indexOf('\n') + 1);
    socket->disconnect(this);
    const PortRules rules = PortRules::forPort(preamble->port, m_timings);
    if (const TakeBlocking take = m_takeBlocking.value(preamble->port)) {
        handOver(socket, take);
        return;
    }
    const Take take = m_take.value(preamble->port);
    if (!take) {
        socket->release();
        return;
    }
    // From here the port's own deadlines hold, from its first message on.
    StepDeadline::attach(socket, rules.firstMs, rules.nextMs);
    take(socket);
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            socket, [socket] { Q_EMIT socket->readyRead(); }, Qt::QueuedConnection);
}

void SecureDoor::handOver(PeerSocket *socket, const TakeBlocking &take)
{
    // Nothing on this thread drives the socket from here on: not the
    // listener's watch, not its deadline, no handler of ours or its own.
    ConnectionHold hold = m_server.release(socket);
    delete socket->findChild<StepDeadline *>(QString(), Qt::FindDirectChildrenOnly);
    socket->disconnect();
    // We are inside the socket's own readyRead, and its TLS engine goes on
    // reading and writing once we return: moved now, it would run here and
    // on the worker's thread at once (and a service that drops it at once
    // would free it under that engine). It moves on a later turn of the
    // event loop, whole, while nothing of it runs; what it reads meanwhile
    // waits in its buffer and goes along. Until then the listener owns it.
    QMetaObject::invokeMethod(
        socket,
        [socket, take, hold] {
            socket->setParent(nullptr);
            take(std::unique_ptr<QSslSocket>(socket), hold);
        },
        Qt::QueuedConnection);
}
