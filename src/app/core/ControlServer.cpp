/*
 * Answers each HTTP request to one copy: serve() asks answer() for a Reply value, then writes it
 * out under a common set of protective headers. Access is decided in answer(), where the bearer
 * token leads straight to the API or the event stream, and a session cookie leads there through
 * further checks; /session opens, shows and closes such sessions. The plain and the HTTPS listener
 * feed the same QHttpServer and share one token, one session table and one sign-in brake. A
 * listener is bound only once the token file has been written.
 */
#include "app/core/ControlServer.h"

#include "app/core/ControlEvents.h"
#include "app/core/ControlListener.h"
#include "app/core/ControlToken.h"
#include "app/core/EventStreams.h"
#include "app/core/IniFile.h"
#include "app/core/Node.h"
#include "app/core/WebFiles.h"
#include "app/core/WebPassword.h"
#include "net/core/CopyIdentity.h"
#include "net/core/SecureChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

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
    // HEAD, PUT and the rest share one name that never equals "GET", so with a session cookie they
    // need the CSRF token like any change, and /session answers them with 405.
    default:
        return "OTHER";
    }
}

// A password is a few dozen bytes; the file is read at each sign-in so that
// a password set while the copy runs counts at once.
constexpr qint64 MaxPasswordFile = 4096;

} // namespace

// Members are initialised in the order the header declares them, whatever the order here. m_api is
// given *m_events, so m_events must stay declared above m_api.
ControlServer::ControlServer(Node &node, quint16 port, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_port(port)
    , m_events(new ControlEvents(node, this))
    , m_streams(new EventStreams(this))
    , m_api(node, *m_events)
    , m_http(new QHttpServer(this))
{
    connect(m_events, &ControlEvents::happened, m_streams, &EventStreams::send);
    // No routes: every request, whatever its path, passes the checks first,
    // so that a stranger learns nothing, not even which paths exist.
    m_http->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        serve(request, responder);
    });
}

ControlServer::~ControlServer() = default;

QString ControlServer::tokenPath() const
{
    return QDir(m_node.config().profileDir).filePath(QLatin1String(TokenFileName));
}

QString ControlServer::passwordPath() const
{
    return QDir(m_node.config().profileDir).filePath(QLatin1String(WebPassword::FileName));
}

QString ControlServer::writeToken()
{
    // Whichever listener starts first makes the token. The second one keeps it, so a script that
    // has already read the file goes on working.
    if (!m_token.isEmpty())
        return QString();
    const QByteArray token = ControlToken::make();
    QString reason;
    if (!ControlToken::write(tokenPath(), token, &reason))
        return QStringLiteral("the control token %1 cannot be written: %2")
            .arg(QDir::toNativeSeparators(tokenPath()), reason);
    // Kept only once the file holds it. After a failed write m_token stays empty,
    // ControlToken::authorizes refuses every header, and the next attempt to listen makes a new
    // token.
    m_token = token;
    return QString();
}

// Finishes what both listen methods begin, and returns an empty string on success. On failure the
// listener is deleted here, so a caller may keep its pointer only when the returned text is empty.
QString ControlServer::start(ControlListener *listener, const QString &where)
{
    // The callers do not look at the result of listen(); a port that could not be opened shows up
    // here. The message has to be built before the delete, as it takes its reason from the
    // listener.
    if (!listener->isListening()) {
        const QString error = QStringLiteral("the control port %1 cannot be opened: %2").arg(where, listener->errorString());
        delete listener;
        return error;
    }
    if (const QString error = writeToken(); !error.isEmpty()) {
        delete listener;
        return error;
    }
    // Comes last, so that no request is answered before m_token is set.
    m_http->bind(listener);
    return QString();
}

QString ControlServer::listen()
{
    if (m_listener)
        return QStringLiteral("the control interface is already serving");
    auto *listener = new ControlListener(this);
    // Plain HTTP on loopback only: the machine's own user.
    listener->listen(QHostAddress::LocalHost, m_port);
    const QString error = start(listener, QStringLiteral("127.0.0.1:%1").arg(m_port));
    // After an error the pointer is dangling. m_listener then stays null, which also lets listen()
    // be tried again.
    if (error.isEmpty())
        m_listener = listener;
    return error;
}

QString ControlServer::listenSecurely(const QHostAddress &address, quint16 port)
{
    if (m_secureListener)
        return QStringLiteral("the control interface is already serving over HTTPS");
    const CopyIdentity &identity = m_node.secure().identity();
    if (!identity.isValid())
        return QStringLiteral("this copy has no certificate to serve HTTPS with");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setLocalCertificate(identity.certificate());
    tls.setPrivateKey(identity.key());
    // Browsers are not asked for a certificate of their own; they prove themselves by signing in.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // HTTP/1.1 is the one protocol offered during the handshake, so a browser does not settle on
    // HTTP/2.
    tls.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    auto *listener = new ControlListener(tls, this);
    listener->listen(address, port);
    // An IPv6 address needs brackets to set its colons apart from the port's: ::1 with port 8443
    // reads [::1]:8443.
    const QString where = (address.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]:%2")
                                                                                : QStringLiteral("%1:%2"))
                              .arg(address.toString())
                              .arg(port);
    const QString error = start(listener, where);
    if (error.isEmpty())
        m_secureListener = listener;
    return error;
}

// The port really opened, which differs from m_port when that is 0 and the system picks one. A
// result of 0 means that nothing listens.
quint16 ControlServer::serverPort() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

quint16 ControlServer::securePort() const
{
    return m_secureListener ? m_secureListener->serverPort() : 0;
}

// Gives one line for the loopback listener and two for HTTPS, so the list is empty until one of
// them serves.
QStringList ControlServer::announcement() const
{
    QStringList lines;
    const QString token = QDir::toNativeSeparators(tokenPath());
    if (m_listener)
        lines << QStringLiteral("Control interface on http://127.0.0.1:%1/ (token in %2)")
                     .arg(serverPort())
                     .arg(token);
    if (m_secureListener) {
        const QHostAddress address = m_secureListener->serverAddress();
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
            ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
            : address.toString();
        // The digests are written as upper-case hexadecimal pairs with colons, so that bytes ab 0c
        // read AB:0C and can be compared with the browser's by eye.
        const QSslCertificate &certificate = m_node.secure().identity().certificate();
        lines << QStringLiteral("Web page on https://%1:%2/ (token in %3); its certificate's keyprint: %4")
                     .arg(host)
                     .arg(securePort())
                     .arg(token, m_node.secure().keyprint())
              << QStringLiteral("The browser shows it as SHA-256 fingerprints: certificate %1, public key %2")
                     .arg(QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()),
                          QString::fromLatin1(publicKeyDigestOf(certificate).toHex(':').toUpper()));
    }
    return lines;
}

ControlServer::Reply ControlServer::json(const ControlReply &reply)
{
    Reply shown{reply.status, "application/json",
                QJsonDocument(reply.body).toJson(QJsonDocument::Compact) + '\n', {}, false, {}};
    // HTTP requires a 401 to name a scheme that would be accepted. A failed sign-in gets the
    // header too, since its answer is also made here.
    if (reply.status == 401)
        shown.headers.emplaceBack("WWW-Authenticate", "Bearer");
    if (!reply.allow.isEmpty())
        shown.headers.emplaceBack("Allow", reply.allow);
    return shown;
}

// Writes the status line first, then the headers, then the body, the order HTTP needs. Errors,
// files and API answers all pass through here and so carry the same protective headers.
void ControlServer::serve(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    QTcpSocket *socket = responder.socket();
    // ControlListener makes a QSslSocket only when it has a TLS configuration, so the socket's
    // type tells whether the request came over HTTPS. The cookies' Secure attribute depends on it.
    const bool secure = qobject_cast<QSslSocket *>(socket) != nullptr;
    const Reply reply = answer(request, secure);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader("Content-Type", reply.contentType);
    // A stream has no length to announce: its body goes on growing until the connection closes.
    if (!reply.stream)
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("Content-Security-Policy", ContentSecurityPolicy);
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("X-Frame-Options", "DENY");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    if (reply.stream) {
        // Stops the deadlines already running and marks the socket, so that the listener does not
        // start them again once the bytes below have gone out.
        ControlListener::holdOpen(socket);
        responder.writeHeader("Connection", "close");
        // The page learns at once that the stream is open: a comment.
        responder.writeBody(": open\n\n");
        // The session is empty and the expiry is Forever for a stream opened with the token. One
        // opened with a cookie carries both, which lets a sign-out close it.
        m_streams->add(socket, reply.session, reply.expiry);
        return;
    }
    responder.writeBody(reply.body);
}

// Returns the value of the first matching cookie, or nothing. From "a=1; orvane_session=f00" the
// pieces are "a=1" and " orvane_session=f00", and the trimmed second one yields "f00".
QByteArray ControlServer::sessionCookie(const QHttpServerRequest &request) const
{
    // The equals sign is part of the comparison, so a cookie whose name merely begins the same
    // way, such as orvane_session2, does not match.
    const QByteArray name = QByteArray(SessionCookie) + '=';
    for (const auto &[header, value] : request.headers()) {
        if (header.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &cookie : value.split(';')) {
            const QByteArray trimmed = cookie.trimmed();
            if (trimmed.startsWith(name))
                return trimmed.mid(name.size());
        }
    }
    return {};
}

// The order of the checks is the access rule: token, page files, /session, then whatever needs a
// session. A path moved above the check for a session would be answered to strangers.
ControlServer::Reply ControlServer::answer(const QHttpServerRequest &request, bool secure)
{
    const QByteArray method = methodName(request.method());
    const QString path = request.url().path();
    const bool events = path == QLatin1String("/events");
    // No CSRF token is asked for here, because a browser does not add a bearer header to another
    // site's request by itself. Page files are not looked up either: with the token, a path other
    // than GET /events goes to the API.
    if (ControlToken::authorizes(request.value("authorization"), m_token)) {
        if (events && method == "GET")
            return {200, "text/event-stream", {}, {}, true, {}};
        return json(m_api.answer(method, path, request.body()));
    }

    const QByteArray cookie = sessionCookie(request);
    const std::optional<WebSessions::Session> session = cookie.isEmpty() ? std::nullopt : m_sessions.find(cookie);
    if (method == "GET") {
        // The lookup is told whether someone is signed in, and a file that is not open still gets
        // a 401 without a session. A path that is no file falls through to the checks below.
        if (const std::optional<WebFiles::File> file = WebFiles::find(path, session.has_value())) {
            if (!file->open && !session)
                return json(ControlReply::error(401, QStringLiteral("sign in first")));
            return {200, file->contentType, file->bytes, {}, false, {}};
        }
    }
    // Stands before the check for a session, since signing in has to work without one.
    // sessionAnswer() therefore makes its own checks, the CSRF token for DELETE among them.
    if (path == QLatin1String("/session"))
        return sessionAnswer(method, session, secure, request);
    if (!session)
        return json(ControlReply::error(401, QStringLiteral("a valid token is needed: Authorization: Bearer <token>")));
    // A page of another site can make the browser send the cookie, but
    // cannot read the CSRF token to send with it.
    if (method != "GET" && !WebSessions::sameSecret(request.value(QByteArray(CsrfHeader).toLower()), session->csrf))
        return json(ControlReply::error(403, QStringLiteral("the request lacks the session's CSRF token")));
    if (events)
        return method == "GET" ? Reply{200, "text/event-stream", {}, {}, true, session->id, session->expiry}
                               : json(ControlReply::error(405, QStringLiteral("this path takes GET")));
    return json(m_api.answer(method, path, request.body()));
}

// What the page learns both on signing in and on asking GET /session, so a reloaded page gets its
// CSRF token back. The time left is cut to whole seconds: 1999 ms gives 1.
static ControlReply sessionState(const WebSessions::Session &session)
{
    return {200,
            {{QStringLiteral("signedIn"), true},
             {QStringLiteral("csrf"), QString::fromLatin1(session.csrf)},
             {QStringLiteral("expiresIn"), qint64(session.expiry.remainingTime() / 1000)}},
            {}};
}

ControlServer::Reply ControlServer::sessionAnswer(const QByteArray &method,
                                                  const std::optional<WebSessions::Session> &session, bool secure,
                                                  const QHttpServerRequest &request)
{
    if (method == "POST")
        return signIn(request, secure);
    if (method == "GET") {
        if (!session)
            return json(ControlReply::error(401, QStringLiteral("not signed in")));
        return json(sessionState(*session));
    }
    if (method != "DELETE") {
        ControlReply refusal = ControlReply::error(405, QStringLiteral("this path takes GET, POST, DELETE"));
        refusal.allow = "GET, POST, DELETE";
        return json(refusal);
    }
    if (!session)
        return json(ControlReply::error(401, QStringLiteral("not signed in")));
    if (!WebSessions::sameSecret(request.value(QByteArray(CsrfHeader).toLower()), session->csrf))
        return json(ControlReply::error(403, QStringLiteral("the request lacks the session's CSRF token")));
    // `session` is answer()'s own copy, so its id can still be used after the table has dropped
    // the session. The streams are closed separately, as they would otherwise outlast the
    // sign-out.
    m_sessions.close(session->id);
    m_streams->closeSession(session->id);
    Reply reply = json({200, {{QStringLiteral("signedIn"), false}}, {}});
    // Max-Age=0 makes the browser drop the cookie at once. Name and path must equal those set in
    // signIn(), or the browser would take it for another cookie.
    reply.headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"
                                            + (secure ? "; Secure" : ""));
    return reply;
}

ControlServer::Reply ControlServer::signIn(const QHttpServerRequest &request, bool secure)
{
    const QHostAddress from = request.remoteAddress();
    // Asked before the secret is looked at, so during the wait even the right one is refused.
    if (const auto wait = m_brake.waitFor(from); wait.count() > 0) {
        // Rounds up, so that the browser is never told to come back too early: 1 ms gives 1 s, and
        // 1500 ms gives 2 s.
        const qint64 seconds = (wait.count() + 999) / 1000;
        Reply reply = json(ControlReply::error(
            429, QStringLiteral("too many wrong sign-ins from this address: try again in %1 s").arg(seconds)));
        reply.headers.emplaceBack("Retry-After", QByteArray::number(seconds));
        return reply;
    }
    const QJsonDocument document = QJsonDocument::fromJson(request.body());
    // A body that is not JSON, or a secret that is missing or not a string, ends as an empty
    // string and counts as a wrong sign-in. Trimming lets a token pasted with its line end pass.
    const QString secret = document.object().value(QStringLiteral("secret")).toString().trimmed();
    bool good = !secret.isEmpty() && WebSessions::sameSecret(secret.toUtf8(), m_token);
    // The password file is read only when the secret is not the token. If it cannot be read, the
    // sign-in simply fails.
    if (!good && !secret.isEmpty()) {
        IniFile::ReadResult read;
        const QByteArray line = IniFile::readWhole(passwordPath(), &read, MaxPasswordFile);
        good = read.status == IniFile::ReadResult::Status::Read && WebPassword::matches(line, secret);
    }
    if (!good) {
        m_brake.failed(from);
        return json(ControlReply::error(401, QStringLiteral("neither the token nor the web password")));
    }
    m_brake.succeeded(from);
    const WebSessions::Session session = m_sessions.open();
    Reply reply = json(sessionState(session));
    // HttpOnly keeps the cookie from the page's scripts, which is why the CSRF token travels in
    // the body instead. Secure is set only over HTTPS, so that the plain loopback page can use its
    // cookie too.
    reply.headers.emplaceBack("Set-Cookie", QByteArray(SessionCookie) + '=' + session.id
                                            + "; Path=/; HttpOnly; SameSite=Strict; Max-Age="
                                            + QByteArray::number(qint64(m_sessions.lifetime().count()))
                                            + (secure ? "; Secure" : ""));
    return reply;
}
