#include "app/core/ControlListener.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr const char *Deadline = "deadline";
constexpr const char *HeldOpen = "heldOpen";

bool heldOpen(const QTcpSocket *socket)
{
    return socket->property(HeldOpen).toBool();
}

} // namespace

ControlListener::ControlListener(QObject *parent)
    : QTcpServer(parent)
{
}

ControlListener::ControlListener(const QSslConfiguration &tls, QObject *parent)
    : QTcpServer(parent)
    , m_tls(tls)
{
}

void ControlListener::holdOpen(QTcpSocket *socket)
{
    socket->setProperty(HeldOpen, true);
    for (QTimer *timer : socket->findChildren<QTimer *>(QLatin1String(Deadline), Qt::FindDirectChildrenOnly))
        timer->stop();
}

bool ControlListener::makeRoom()
{
    m_open.removeIf([](const Open &open) { return open.socket.isNull(); });
    if (m_open.size() < MaxConnections)
        return true;
    // Idle connections go before event streams, which a page opens again.
    for (const bool streams : {false, true}) {
        for (qsizetype i = 0; i < m_open.size(); ++i) {
            const Open open = m_open.at(i);
            if (heldOpen(open.socket) == streams && *open.pending == 0 && open.socket->bytesToWrite() == 0) {
                m_open.removeAt(i);
                open.socket->abort();
                open.socket->deleteLater();
                return true;
            }
        }
    }
    return false;
}

void ControlListener::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto *secure = new QSslSocket(this);
        secure->setSslConfiguration(*m_tls);
        socket = secure;
    } else {
        socket = new QTcpSocket(this);
    }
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
    headers->setObjectName(QLatin1String(Deadline));
    headers->setSingleShot(true);
    headers->setInterval(HeaderDeadline);
    auto *request = new QTimer(socket);
    request->setObjectName(QLatin1String(Deadline));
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
        if (heldOpen(socket))
            return;
        headers->start();
        request->start();
    });
    if (auto *secure = qobject_cast<QSslSocket *>(socket)) {
        // A browser that refuses the certificate closes; nothing to tell.
        connect(secure, &QSslSocket::sslErrors, secure, [secure] { secure->abort(); });
        secure->startServerEncryption();
    }
    addPendingConnection(socket);
}
