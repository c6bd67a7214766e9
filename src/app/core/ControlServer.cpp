#include "app/core/ControlServer.h"

#include "app/core/ControlListener.h"
#include "app/core/ControlToken.h"
#include "app/core/Node.h"

#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    default:
        return "OTHER";
    }
}

} // namespace

ControlServer::ControlServer(Node &node, quint16 port, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_port(port)
    , m_api(node)
    , m_http(new QHttpServer(this))
{
    // No routes: every request, whatever its path, passes the token check
    // first, so that a stranger learns nothing, not even which paths exist.
    m_http->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        const ControlReply reply = answer(request);
        const QByteArray body = QJsonDocument(reply.body).toJson(QJsonDocument::Compact) + '\n';
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder.writeHeader("Content-Type", "application/json");
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        responder.writeHeader("Cache-Control", "no-store");
        if (reply.status == 401)
            responder.writeHeader("WWW-Authenticate", "Bearer");
        if (!reply.allow.isEmpty())
            responder.writeHeader("Allow", reply.allow);
        responder.writeBody(body);
    });
}

ControlServer::~ControlServer() = default;

QString ControlServer::tokenPath() const
{
    return QDir(m_node.config().profileDir).filePath(QLatin1String(TokenFileName));
}

QString ControlServer::listen()
{
    if (m_listener)
        return QStringLiteral("the control interface is already serving");
    auto *listener = new ControlListener(this);
    // Loopback only: the interface is for the machine's own user.
    if (!listener->listen(QHostAddress::LocalHost, m_port)) {
        const QString error = QStringLiteral("the control port 127.0.0.1:%1 cannot be opened: %2")
                                  .arg(m_port)
                                  .arg(listener->errorString());
        delete listener;
        return error;
    }
    const QByteArray token = ControlToken::make();
    QString reason;
    if (!ControlToken::write(tokenPath(), token, &reason)) {
        delete listener;
        return QStringLiteral("the control token %1 cannot be written: %2")
            .arg(QDir::toNativeSeparators(tokenPath()), reason);
    }
    m_token = token;
    m_listener = listener;
    m_http->bind(listener);
    return QString();
}

quint16 ControlServer::serverPort() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

ControlReply ControlServer::answer(const QHttpServerRequest &request)
{
    if (!ControlToken::authorizes(request.value("authorization"), m_token))
        return ControlReply::error(401, QStringLiteral("a valid token is needed: Authorization: Bearer <token>"));
    return m_api.answer(methodName(request.method()), request.url().path(), request.body());
}

QString ControlServer::announcement() const
{
    return QStringLiteral("Control interface on http://127.0.0.1:%1/ (token in %2)")
        .arg(serverPort())
        .arg(QDir::toNativeSeparators(tokenPath()));
}
