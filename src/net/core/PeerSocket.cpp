#include "net/core/PeerSocket.h"

PeerSocket::PeerSocket(QObject *parent)
    : QTcpSocket(parent)
{
}

void PeerSocket::connectFrom(const QHostAddress &localAddress, const QString &host, quint16 port)
{
    if (!localAddress.isNull())
        bind(localAddress);
    connectToHost(host, port);
}

void PeerSocket::release()
{
    abort();
    deleteLater();
}
