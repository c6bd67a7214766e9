#include "directory/DirectoryListener.h"

#include "directory/ConnectionGuard.h"

#include <QTcpSocket>

DirectoryListener::DirectoryListener(const TrustedProxies &proxies, QObject *parent)
    : QTcpServer(parent)
    , m_proxies(proxies)
{
    // A burst of connections waits in the kernel to be accepted (and
    // refused, if need be) rather than having its first packets dropped
    // and sent again a second or more later.
    setListenBacklogSize(MaxConnections + MaxRefusing);
}

bool DirectoryListener::keepsAlive(const QTcpSocket *socket, const QByteArray &connectionHeader) const
{
    bool close = false;
    bool keepAlive = false;
    for (const QByteArray &token : connectionHeader.split(',')) {
        const QByteArray option = token.trimmed().toLower();
        close = close || option == "close";
        keepAlive = keepAlive || option == "keep-alive";
    }
    if (close)
        return false;
    return !isHttp10(socket) || keepAlive;
}

void DirectoryListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto *guard = new ConnectionGuard(this, socket);
    const bool full = m_openConnections >= MaxConnections;
    if (!full && (m_perAddress.value(guard->peer()) < MaxConnectionsPerAddress || m_proxies.contains(guard->peer()))) {
        guard->admit();
        addPendingConnection(socket);
        return;
    }
    // Too many answers of refusal pending already: no answer for this one.
    if (m_refusing >= MaxRefusing) {
        delete socket;
        return;
    }
    if (full)
        guard->refuse(503, "Service Unavailable");
    else
        guard->refuse(429, "Too Many Requests");
}
