#include "net/core/PeerSocket.h"

#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"

#include <utility>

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
        // Ahead of every byte of the exchange, those written while the
        // handshake went on included.
        const int level = agreedLevel(*this);
        setProtocolLevel(*this, level);
        m_lineSent = true;
        write(SecurePreamble::build(m_securePort, level));
        if (!m_held.isEmpty())
            write(std::exchange(m_held, {}));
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
    m_lineSent = false;
    m_held.clear();
    if (!localAddress.isNull())
        bind(localAddress);
    connectToHostEncrypted(host, securePort, QString());
}

qint64 PeerSocket::writeData(const char *data, qint64 length)
{
    // The line naming the port is known only once the handshake has agreed
    // on a level: what comes before it waits.
    if (m_secureDial && !m_lineSent) {
        m_held.append(data, length);
        return length;
    }
    return QSslSocket::writeData(data, length);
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
