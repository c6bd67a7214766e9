#include "app/core/ControlListener.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

ControlListener::ControlListener(QObject *parent)
    : QTcpServer(parent)
{
}

bool ControlListener::makeRoom()
{
    m_open.removeIf([](const Open &open) { return open.socket.isNull(); });
    if (m_open.size() < MaxConnections)
        return true;
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        const Open open = m_open.at(i);
        if (*open.pending == 0 && open.socket->bytesToWrite() == 0) {
            m_open.removeAt(i);
            open.socket->abort();
            open.socket->deleteLater();
            return true;
        }
    }
    return false;
}

void ControlListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (!makeRoom()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto pending = std::make_shared<qint64>(0);
    m_open.append({socket, pending});
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);

    // Timers of the connection's own, not socket signals, so that they fire
    // whatever the HTTP layer has done with the socket's connections.
    auto *headers = new QTimer(socket);
    headers->setSingleShot(true);
    headers->setInterval(HeaderDeadline);
    auto *request = new QTimer(socket);
    request->setSingleShot(true);
    request->setInterval(RequestDeadline);
    for (QTimer *deadline : {headers, request}) {
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start();
    }
    // The last bytes seen, for a head's end split between two reads.
    auto tail = std::make_shared<QByteArray>();

    // The HTTP layer reads all there is each time, so what is available now
    // has arrived since the last call; this runs first, being connected
    // before the HTTP layer's own.
    connect(socket, &QIODevice::readyRead, socket, [socket, pending, headers, tail] {
        const QByteArray arrived = socket->peek(socket->bytesAvailable());
        *pending += arrived.size();
        if (*pending > MaxRequestBytes) {
            // The HTTP layer's handler, next in line, has nothing left to read.
            QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
            socket->abort();
            return;
        }
        const QByteArray seen = *tail + arrived;
        if (seen.contains("\r\n\r\n") || seen.contains("\n\n"))
            headers->stop();
        *tail = seen.right(3);
    });
    connect(socket, &QIODevice::bytesWritten, socket, [socket, pending, headers, request, tail] {
        if (socket->bytesToWrite() > 0)
            return;
        // An answer went out: the next request starts from nothing.
        *pending = 0;
        tail->clear();
        headers->start();
        request->start();
    });
    addPendingConnection(socket);
}
