#include "directory/DirectoryServer.h"

#include "directory/DirectoryListener.h"
#include "directory/DirectoryService.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>
#include <QTcpSocket>

#include <memory>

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
        const QByteArray connection = request.value("connection");
        if (reply.probePort && caller) {
            probe(std::move(responder), connection, *caller, reply.probePort);
            return;
        }
        respond(responder, connection, reply);
    });
}

DirectoryServer::~DirectoryServer() = default;

void DirectoryServer::respond(QHttpServerResponder &responder, const QByteArray &connection,
                              const DirectoryReply &reply)
{
    QTcpSocket *socket = responder.socket();
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader("Content-Type", "text/plain");
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    if (!reply.allow.isEmpty())
        responder.writeHeader("Allow", reply.allow);
    // The HTTP layer keeps every connection open, whatever the client
    // asked; one that expects the close would wait for it to end its read.
    const bool keepAlive = !m_listener || m_listener->keepsAlive(socket, connection);
    if (!keepAlive)
        responder.writeHeader("Connection", "close");
    else if (m_listener && m_listener->isHttp10(socket))
        responder.writeHeader("Connection", "keep-alive");
    responder.writeBody(reply.body);
    if (!keepAlive)
        QMetaObject::invokeMethod(socket, &QAbstractSocket::disconnectFromHost, Qt::QueuedConnection);
}

void DirectoryServer::probe(QHttpServerResponder &&responder, const QByteArray &connection,
                            const QHostAddress &caller, quint16 port)
{
    // The answer waits for the connection's outcome; the caller's own
    // connection may go meanwhile, and then nothing is written.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> client(held->socket());
    auto *dial = new QTcpSocket(this);
    auto *limit = new QTimer(dial);
    limit->setSingleShot(true);
    const auto finish = [this, held, client, dial, connection](bool open) {
        if (dial->property("done").toBool())
            return;
        dial->setProperty("done", true);
        dial->abort();
        dial->deleteLater();
        if (client && client->state() == QAbstractSocket::ConnectedState)
            respond(*held, connection,
                    {200, open ? DirectoryService::ProbeOpen : DirectoryService::ProbeClosed, {}, 0});
    };
    connect(dial, &QTcpSocket::connected, this, [finish] { finish(true); });
    connect(dial, &QTcpSocket::errorOccurred, this, [finish] { finish(false); });
    connect(limit, &QTimer::timeout, this, [finish] { finish(false); });
    limit->start(ProbeWaitMs);
    dial->connectToHost(caller, port);
}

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
