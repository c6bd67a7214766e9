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
        // Ahead of every byte of the exchange.
        const int level = agreedLevel(*this);
        setProtocolLevel(*this, level);
        write(SecurePreamble::build(m_securePort, level));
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
    m_securePort = port;
    if (!localAddress.isNull())
        bind(localAddress);
    connectToHostEncrypted(host, securePort, QString());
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
