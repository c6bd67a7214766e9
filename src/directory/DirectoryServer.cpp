#include "directory/DirectoryServer.h"

#include "directory/DirectoryListener.h"
#include "directory/DirectoryService.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QTcpSocket>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
}

QList<QByteArray> forwardedFor(const QHttpServerRequest &request)
{
    QList<QByteArray> values;
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("X-Forwarded-For", Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

} // namespace

DirectoryServer::DirectoryServer(DirectoryService &service, const TrustedProxies &proxies, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_proxies(proxies)
    , m_http(new QHttpServer(this))
{
    // No routes: the service decides on every path itself, so every request
    // lands in the handler for requests that no route takes.
    m_http->setMissingHandler([this](const QHttpServerRequest &request,
                                     QHttpServerResponder &&responder) {
        const QUrl url = request.url();
        QTcpSocket *socket = responder.socket();
        const std::optional<QHostAddress> caller =
            m_proxies.caller(socket->peerAddress(), forwardedFor(request));
        const DirectoryReply reply =
            caller ? m_service.answer(methodName(request.method()), url.path(QUrl::FullyEncoded).toLatin1(),
                                      url.query(QUrl::FullyEncoded).toLatin1(), *caller,
                                      QDateTime::currentMSecsSinceEpoch())
                   : DirectoryReply{400, "X-Forwarded-For names no address\r\n", {}};
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder.writeHeader("Content-Type", "text/plain");
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeHeader("Cache-Control", "no-store");
        if (!reply.allow.isEmpty())
            responder.writeHeader("Allow", reply.allow);
        // The HTTP layer keeps every connection open, whatever the client
        // asked; one that expects the close would wait for it to end its read.
        const bool keepAlive = !m_listener || m_listener->keepsAlive(socket, request.value("connection"));
        if (!keepAlive)
            responder.writeHeader("Connection", "close");
        else if (m_listener && m_listener->isHttp10(socket))
            responder.writeHeader("Connection", "keep-alive");
        responder.writeBody(reply.body);
        if (!keepAlive)
            QMetaObject::invokeMethod(socket, &QAbstractSocket::disconnectFromHost, Qt::QueuedConnection);
    });
}

DirectoryServer::~DirectoryServer() = default;

bool DirectoryServer::listen(const QHostAddress &address, quint16 port)
{
    auto *listener = new DirectoryListener(m_proxies, this);
    if (!listener->listen(address, port)) {
        m_error = listener->errorString();
        delete listener;
        return false;
    }
    m_listener = listener;
    m_http->bind(listener);
    return true;
}

quint16 DirectoryServer::serverPort() const
{
    return m_listener ? m_listener->serverPort() : 0;
}
