#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>

#include <chrono>
#include <optional>

// The signed-in browsers of the web page. A sign-in makes a session: a
// random identifier that the browser keeps in its cookie, and a second
// random value, the CSRF token, that the page sends back in a header with
// every request that changes something (a page of another site can make the
// browser send the cookie, never read the token). Sessions live in memory
// only, expire after `lifetime` and are bounded in number: a new one pushes
// out the oldest.
class WebSessions
{
public:
    static constexpr int MaxSessions = 16;
    static constexpr std::chrono::hours DefaultLifetime{12};
    // 256 bits from the system's generator, as hexadecimal.
    static constexpr int RandomBytes = 32;

    struct Session {
        QByteArray id;
        QByteArray csrf;
        QDeadlineTimer expiry;
    };

    explicit WebSessions(std::chrono::milliseconds lifetime = DefaultLifetime);

    Session open();
    // The live session whose identifier is `id`; none for an unknown or
    // expired one (an expired one is forgotten).
    std::optional<Session> find(const QByteArray &id);
    void close(const QByteArray &id);
    std::chrono::seconds lifetime() const;

    // Whether two secrets are equal, in a time that depends on their length
    // only.
    static bool sameSecret(const QByteArray &given, const QByteArray &expected);
    static QByteArray randomHex(int bytes);

private:
    std::chrono::milliseconds m_lifetime;
    QList<Session> m_sessions; // the oldest first
};
