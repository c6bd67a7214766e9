#pragma once

#include "net/core/Ports.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>

class CopyIdentity;
class QAbstractSocket;
class QObject;
class QSslSocket;
class QTcpSocket;

// Where one connection to a peer goes: its plain port, or the secure port
// with the keyprint that the peer must show; or nowhere, and why.
struct SecureRoute {
    enum class Kind { Plain, Secure, Refused };
    Kind kind = Kind::Plain;
    QString identifier;              // the user reached, when known
    QString keyprint;                // Secure: what the peer must show; empty for a first look
    QString reason;                  // Refused: the words for the user
    QSslConfiguration configuration; // Secure: this copy's side
    quint16 securePort = 0;          // Secure: with the port offset
    // Secure: the handshake and the line that names the port, once connected.
    // The peer's door allows as long, however short the caller's own wait.
    int handshakeMs = 5000;
    // Secure: told, on any thread, why a connection failed and what key the
    // peer showed, if any.
    std::function<void(const QString &reason, const QString &shownKeyprint)> failed;
};

// TLS 1.3 only, this copy's certificate shown, and the peer's asked for.
// Peers' certificates are their own (self-signed): they are judged by their
// keyprint, never by a certificate authority.
QSslConfiguration secureConfiguration(const CopyIdentity &identity);

// On a connecting socket: lets the handshake go on only when the peer shows
// `keyprint` (any, when it is empty), else aborts it before a byte of ours
// is sent. `shown` learns every keyprint the peer showed, on the socket's
// thread. The check lasts as long as `context` (the socket when null).
void checkPeerKey(QSslSocket &socket, const QString &keyprint, std::function<void(const QString &)> shown = {},
                  QObject *context = nullptr);

// The socket a worker thread connects with along `route`.
std::unique_ptr<QTcpSocket> makeWorkerSocket(const SecureRoute &route);

// A worker thread's blocking connection to `port` of `host` along `route`
// (its socket made by makeWorkerSocket): the plain port, or the secure port,
// its handshake and the line that names `port`. The connection is made
// within `timeoutMs`, the handshake within what is left of it or the route's
// `handshakeMs`, whichever is longer; giving up early as soon as `giveUp` says so. True once the bytes of
// `port` may flow. A peer that shows another key is told nothing. On a
// refused or failed secure route `failure` says why.
bool connectAlong(QTcpSocket &socket, const SecureRoute &route, const QHostAddress &bindAddress, const QString &host,
                  Port port, int portOffset, int timeoutMs, int sliceMs, const std::function<bool()> &giveUp,
                  QString *failure = nullptr);

// The highest level both sides offered in the handshake of an encrypted
// socket; the plain level when they agreed on none (an older copy).
int agreedLevel(const QSslSocket &socket);
// The level a connection speaks, as its secure preamble named it; the plain
// level for a plain connection. Kept on the socket, so that it follows the
// socket to a worker's thread.
int protocolLevel(const QObject &socket);
void setProtocolLevel(QObject &socket, int level);
// Once encrypted: the connection speaks the lower of the level its
// preamble named and the level the handshake agreed on.
void settleProtocolLevel(QSslSocket &socket, int named);

// The keyprint a worker's socket shows: empty for a plain one.
QString keyprintOfSocket(const QAbstractSocket &socket);

// What a socket holds that the kernel has not taken. A secure socket's
// bytesToWrite counts only what it has not yet encrypted; what it has is
// counted here too, or a writer waiting for its bytes to leave would let a
// peer that never reads pile the whole answer up in memory, and close with
// its tail unsent.
qint64 unsentBytes(const QAbstractSocket &socket);
