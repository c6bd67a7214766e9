#include "app/core/ControlListener.h"

#include <QTcpSocket>

#include <memory>

ControlListener::ControlListener(QObject *parent)
    : QTcpServer(parent)
{
}

void ControlListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_open >= MaxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes taken in since the last answer went out. The HTTP layer reads all
    // there is each time, so what is available now has arrived since the last
    // call; this runs first, being connected before the HTTP layer's own.
    auto pending = std::make_shared<qint64>(0);
    connect(socket, &QIODevice::readyRead, socket, [socket, pending] {
        *pending += socket->bytesAvailable();
        if (*pending > MaxRequestBytes) {
            // The HTTP layer's handler, next in line, has nothing left to read.
            QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
            socket->abort();
        }
    });
    connect(socket, &QIODevice::bytesWritten, socket, [socket, pending] {
        if (socket->bytesToWrite() == 0)
            *pending = 0;
    });
    addPendingConnection(socket);
}
