/*
 * Sets up TLS for peers that are known by keyprint, and makes a worker thread's blocking
 * connection along a route. `connectAlong` strings the parts together: it connects, lets
 * `checkPeerKey` judge the peer during the handshake, settles the protocol level, and sends the
 * preamble line. The level is kept as a property on the socket itself, where the code that later
 * speaks on the connection reads it with `protocolLevel`.
 */
#include "net/core/SecureSocket.h"

#include "net/core/CopyIdentity.h"
#include "net/core/SecurePreamble.h"
#include "net/core/WorkerSocket.h"

#include <QDeadlineTimer>
#include <QSslSocket>

#include <algorithm>

QSslConfiguration secureConfiguration(const CopyIdentity &identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    configuration.setLocalCertificate(identity.certificate());
    configuration.setPrivateKey(identity.key());
    // With no authority to vouch for a peer, its certificate raises sslErrors, and the handlers of
    // that signal are where the keyprint is judged.
    configuration.setCaCertificates({});
    // The connecting side checks the keyprint itself (checkPeerKey); the
    // accepting side asks for a certificate and the services judge its keyprint.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setSessionTicket({});
    // Only the highest level is offered, so two sides whose highest levels differ agree on no
    // protocol name and fall back to the plain level.
    configuration.setAllowedNextProtocols({SecurePreamble::protocolName(SecurePreamble::Level)});
    return configuration;
}

namespace {
constexpr const char *LevelProperty = "orvaneLevel";
}

int agreedLevel(const QSslSocket &socket)
{
    const QByteArray agreed = socket.sslConfiguration().nextNegotiatedProtocol();
    // Tries levels from the highest down. With Level 2 only "orvane/2" is compared; another name,
    // or none, gives 1.
    for (int level = SecurePreamble::Level; level > SecurePreamble::PlainLevel; --level)
        if (agreed == SecurePreamble::protocolName(level))
            return level;
    return SecurePreamble::PlainLevel;
}

int protocolLevel(const QObject &socket)
{
    const QVariant level = socket.property(LevelProperty);
    return level.isValid() ? level.toInt() : SecurePreamble::PlainLevel;
}

void settleProtocolLevel(QSslSocket &socket, int named)
{
    // Call this only once the socket is encrypted: before that no protocol is agreed and the
    // result is the plain level. With 2 agreed, a named 1 gives 1 and a named 9 gives 2.
    setProtocolLevel(socket, std::min(named, agreedLevel(socket)));
}

void setProtocolLevel(QObject &socket, int level)
{
    socket.setProperty(LevelProperty, level);
}

void checkPeerKey(QSslSocket &socket, const QString &keyprint, std::function<void(const QString &)> shown,
                  QObject *context)
{
    // Every certificate is self-signed, so every handshake reports errors:
    // the keyprint decides. The handshake waits for this answer, and no
    // data of ours goes before the handshake is done.
    QObject::connect(&socket, &QSslSocket::sslErrors, context ? context : &socket,
                     [&socket, keyprint, shown = std::move(shown)](const QList<QSslError> &errors) {
                         const QString seen = keyprintOf(socket.peerCertificate());
                         // Told before the verdict, so that the caller also learns a key that is
                         // about to be refused.
                         if (shown)
                             shown(seen);
                         // An empty expected `keyprint` accepts any certificate, but never a
                         // missing one.
                         if (!seen.isEmpty() && (keyprint.isEmpty() || seen == keyprint))
                             socket.ignoreSslErrors(errors);
                         else
                             socket.abort();
                     });
}

std::unique_ptr<QTcpSocket> makeWorkerSocket(const SecureRoute &route)
{
    // `connectAlong` casts the socket to QSslSocket on a secure route without checking, so both
    // must go by the same route kind.
    if (route.kind == SecureRoute::Kind::Secure)
        return std::make_unique<QSslSocket>();
    return std::make_unique<QTcpSocket>();
}

QString keyprintOfSocket(const QAbstractSocket &socket)
{
    const auto *secure = qobject_cast<const QSslSocket *>(&socket);
    // Until the handshake is done the result is empty, the same as for a plain socket.
    return secure && secure->isEncrypted() ? keyprintOf(secure->peerCertificate()) : QString();
}

qint64 unsentBytes(const QAbstractSocket &socket)
{
    const auto *secure = qobject_cast<const QSslSocket *>(&socket);
    return socket.bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
}

bool connectAlong(QTcpSocket &socket, const SecureRoute &route, const QHostAddress &bindAddress, const QString &host,
                  Port port, int portOffset, int timeoutMs, int sliceMs, const std::function<bool()> &giveUp,
                  QString *failure)
{
    if (route.kind == SecureRoute::Kind::Refused) {
        if (failure)
            *failure = route.reason;
        return false;
    }
    if (route.kind == SecureRoute::Kind::Plain)
        return connectBlocking(socket, bindAddress, host, portNumber(port, portOffset), timeoutMs, sliceMs, giveUp);
    auto &secure = static_cast<QSslSocket &>(socket);
    const QDeadlineTimer deadline(timeoutMs);
    QString shown;
    secure.setSslConfiguration(route.configuration);
    checkPeerKey(secure, route.keyprint, [&shown](const QString &seen) { shown = seen; });
    const auto fail = [&](const QString &reason) {
        // Asked first, so that a caller's own cancelling leaves `failure` untouched and is not
        // reported through `route.failed` as the peer's fault.
        if (giveUp())
            return false; // given up here: nothing failed
        if (failure)
            *failure = QStringLiteral("secure connection failed (%1)").arg(reason);
        if (route.failed)
            route.failed(reason, shown);
        return false;
    };
    // UnknownSocketError is what a socket holds when no error was recorded, and its text would
    // tell the user nothing.
    if (!connectBlocking(secure, bindAddress, host, route.securePort, timeoutMs, sliceMs, giveUp))
        return fail(secure.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("no answer")
                                                                           : secure.errorString());
    secure.startClientEncryption();
    // With a `handshakeMs` of 5000, a connection that leaves 100 ms of its timeout still gets 5000
    // for the handshake, while one that leaves 19000 keeps 19000.
    const QDeadlineTimer handshake(std::max<qint64>(deadline.remainingTime(), route.handshakeMs));
    while (!secure.isEncrypted()) {
        if (giveUp() || handshake.hasExpired() || secure.state() != QAbstractSocket::ConnectedState)
            return fail(!shown.isEmpty() && shown != route.keyprint ? QStringLiteral("another key")
                                                                     : secure.errorString());
        // Waits in slices so that `giveUp` is asked between them: 120 ms left with a slice of 50
        // waits at most 50, 50, then 20. The lower bound of 1 keeps out a negative wait, which Qt
        // takes as no time limit.
        secure.waitForEncrypted(int(std::clamp<qint64>(handshake.remainingTime(), 1, sliceMs)));
    }
    // A worker has no event loop to send it: out at once.
    const int named = SecurePreamble::callingLevel();
    // The line carries the level named, not the one settled. The accepting side takes the same
    // minimum from it, so both ends arrive at one level.
    settleProtocolLevel(secure, named);
    const QByteArray line = SecurePreamble::build(port, named);
    return secure.write(line) == line.size() && secure.flush();
}
