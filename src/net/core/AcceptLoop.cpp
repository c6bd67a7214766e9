#include "net/core/AcceptLoop.h"

#include "net/core/PeerSocket.h"

#include <QTcpServer>

void serveConnections(QTcpServer &server, QObject *context, std::function<void(PeerSocket *)> take)
{
    QObject::connect(&server, &QTcpServer::newConnection, context, [&server, take = std::move(take)] {
        while (QTcpSocket *next = server.nextPendingConnection())
            take(qobject_cast<PeerSocket *>(next));
    });
}
