/*
 * Keeps the sessions in a list ordered by age, because open appends each new one at the end. No
 * timer clears them: expired sessions go when open runs or when find meets them. The expiry is set
 * once in open, and find does not prolong it.
 */
#include "app/core/WebSessions.h"

#include <QRandomGenerator>

#include <vector>

WebSessions::WebSessions(std::chrono::milliseconds lifetime)
    : m_lifetime(lifetime)
{
}

QByteArray WebSessions::randomHex(int bytes)
{
    // Rounded up to whole 32-bit words: 5 bytes need (5 + 3) / 4 = 2 words, of which the first 5
    // bytes are used.
    std::vector<quint32> words((bytes + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), bytes).toHex();
}

bool WebSessions::sameSecret(const QByteArray &given, const QByteArray &expected)
{
    // An empty expected value matches nothing, not even an empty given one.
    if (expected.isEmpty() || given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

WebSessions::Session WebSessions::open()
{
    // Expired sessions go first, so that they do not cost a live one its place.
    m_sessions.removeIf([](const Session &session) { return session.expiry.hasExpired(); });
    while (m_sessions.size() >= MaxSessions)
        m_sessions.removeFirst();
    Session session{randomHex(RandomBytes), randomHex(RandomBytes), QDeadlineTimer(m_lifetime)};
    m_sessions.append(session);
    return session;
}

std::optional<WebSessions::Session> WebSessions::find(const QByteArray &id)
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (!sameSecret(id, m_sessions.at(i).id))
            continue;
        if (m_sessions.at(i).expiry.hasExpired()) {
            m_sessions.removeAt(i);
            return std::nullopt;
        }
        return m_sessions.at(i);
    }
    return std::nullopt;
}

void WebSessions::close(const QByteArray &id)
{
    m_sessions.removeIf([&id](const Session &session) { return sameSecret(id, session.id); });
}

std::chrono::seconds WebSessions::lifetime() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(m_lifetime);
}
