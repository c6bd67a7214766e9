#include "directory/DirectoryListener.h"

#include "directory/ConnectionGuard.h"

#include <QTcpSocket>

DirectoryListener::DirectoryListener(QObject *parent)
    : QTcpServer(parent)
{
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
    // Too many answers of refusal pending already: no answer for this one.
    if (m_refusing >= MaxRefusing) {
        socket->abort();
        delete socket;
        return;
    }
    auto *guard = new ConnectionGuard(this, socket);
    if (m_openConnections >= MaxConnections) {
        guard->refuse(503, "Service Unavailable");
        return;
    }
    if (m_perAddress.value(guard->peer()) >= MaxConnectionsPerAddress) {
        guard->refuse(429, "Too Many Requests");
        return;
    }
    guard->admit();
    addPendingConnection(socket);
}
