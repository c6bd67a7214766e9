#pragma once

#include "app/core/ControlApi.h"
#include "app/core/SignInBrake.h"
#include "app/core/WebSessions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class ControlEvents;
class ControlListener;
class EventStreams;
class Node;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

// The control interface of one copy, and the web page on it: JSON over HTTP
// on 127.0.0.1, and over HTTPS with the copy's own certificate on an
// address the user names. A script sends the copy's token with every
// request as "Authorization: Bearer <token>"; the token is made afresh when
// the server first listens and written to control.token in the profile
// folder, readable by the owner only. A browser signs in once with the
// token (or the web password) and then holds a session cookie; whatever it
// asks to change carries the session's CSRF token in a header. Without
// either, only the sign-in page and its files are served, and every other
// request is answered 401 with nothing done. Every answer forbids other
// origins, inline scripts and framing.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *TokenFileName = "control.token";
    static constexpr const char *SessionCookie = "orvane_session";
    static constexpr const char *CsrfHeader = "X-CSRF-Token";
    static constexpr const char *ContentSecurityPolicy =
        "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
        "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

    // Serves `node` on 127.0.0.1:`port` (0: any free port, for tests); it
    // must not outlive the node.
    ControlServer(Node &node, quint16 port, QObject *parent = nullptr);
    ~ControlServer() override;

    // Opens the port on 127.0.0.1 and writes the token. Empty when serving,
    // else what went wrong (the port taken, the token file not written):
    // nothing is served then.
    QString listen();
    // Listens on `address`:`port` as well (or alone), over HTTPS only, with
    // the certificate and key of the copy's secure channel.
    QString listenSecurely(const QHostAddress &address, quint16 port);
    quint16 serverPort() const;
    quint16 securePort() const;
    QString tokenPath() const;
    QString passwordPath() const;
    // The log lines that tell where the server listens, where its token is,
    // and, for HTTPS, the certificate's keyprint and fingerprints to compare
    // with what the browser shows.
    QStringList announcement() const;

    // For tests: how long a session lives, how long the brake holds.
    void setSessionLifetime(std::chrono::milliseconds lifetime) { m_sessions = WebSessions(lifetime); }
    void setFirstSignInDelay(std::chrono::milliseconds delay) { m_brake = SignInBrake(delay); }

private:
    struct Reply {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool stream = false;
        QByteArray session; // of a stream
        QDeadlineTimer expiry = QDeadlineTimer::Forever;
    };
    static Reply json(const ControlReply &reply);

    void serve(const QHttpServerRequest &request, QHttpServerResponder &responder);
    Reply answer(const QHttpServerRequest &request, bool secure);
    Reply signIn(const QHttpServerRequest &request, bool secure);
    Reply sessionAnswer(const QByteArray &method, const std::optional<WebSessions::Session> &session, bool secure,
                        const QHttpServerRequest &request);
    QByteArray sessionCookie(const QHttpServerRequest &request) const;
    QString writeToken();
    QString start(ControlListener *listener, const QString &where);

    Node &m_node;
    quint16 m_port;
    ControlEvents *m_events;
    EventStreams *m_streams;
    ControlApi m_api;
    QHttpServer *m_http;
    ControlListener *m_listener = nullptr;
    ControlListener *m_secureListener = nullptr;
    QByteArray m_token;
    WebSessions m_sessions;
    SignInBrake m_brake;
};
