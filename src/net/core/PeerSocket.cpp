#include "net/core/PeerSocket.h"

#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"

PeerSocket::PeerSocket(QObject *parent)
    : QSslSocket(parent)
{
    connect(this, &QAbstractSocket::connected, this, [this] {
        if (!m_secureDial)
            Q_EMIT ready();
    });
    connect(this, &QSslSocket::encrypted, this, [this] {
        if (!m_secureDial)
            return;
        settleProtocolLevel(*this, m_namedLevel);
        Q_EMIT ready();
    });
}

void PeerSocket::connectFrom(const QHostAddress &localAddress, const QString &host, quint16 port)
{
    m_secureDial = false; // a link's socket is used again
    if (!localAddress.isNull())
        bind(localAddress);
    connectToHost(host, port);
}

void PeerSocket::connectSecurely(const QHostAddress &localAddress, const QString &host, quint16 securePort, Port port)
{
    m_secureDial = true;
    if (!localAddress.isNull())
        bind(localAddress);
    connectToHostEncrypted(host, securePort, QString());
    // Held until the handshake is done, and so ahead of every byte of the
    // exchange. It names the highest level spoken; the door serves the
    // connection at the level the handshake agreed on, never above it.
    m_namedLevel = SecurePreamble::callingLevel();
    write(SecurePreamble::build(port, m_namedLevel));
}

void PeerSocket::release()
{
    abort();
    deleteLater();
}

void PeerSocket::failLater(const QString &reason)
{
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            abort();
            setSocketError(QAbstractSocket::ConnectionRefusedError);
            setErrorString(reason);
            Q_EMIT errorOccurred(QAbstractSocket::ConnectionRefusedError);
        },
        Qt::QueuedConnection);
}
