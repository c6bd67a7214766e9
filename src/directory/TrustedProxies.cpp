/*
 * Finds the address a request is to be judged by, looking behind known proxies. Stored and
 * compared addresses alike go through CheckInRule::plain, so both sides of a match have the same
 * form.
 */
#include "directory/TrustedProxies.h"

#include "directory/CheckInRule.h"

TrustedProxies::TrustedProxies(const QList<QHostAddress> &proxies)
{
    for (const QHostAddress &proxy : proxies)
        m_proxies.append(CheckInRule::plain(proxy));
}

bool TrustedProxies::contains(const QHostAddress &peer) const
{
    return m_proxies.contains(CheckInRule::plain(peer));
}

std::optional<QHostAddress> TrustedProxies::caller(const QHostAddress &peer,
                                                   const QList<QByteArray> &forwardedFor) const
{
    if (!contains(peer))
        return CheckInRule::plain(peer);
    QList<QByteArray> entries;
    for (const QByteArray &header : forwardedFor)
        entries += header.split(',');
    // Read from the right, nearest hop first: with P and Q trusted, "A, B, Q" from peer P passes Q
    // and gives B; A is not looked at.
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        QByteArray text = entry->trimmed();
        if (text.isEmpty())
            continue;
        if (text.startsWith('[') && text.endsWith(']'))
            text = text.mid(1, text.size() - 2);
        QHostAddress address;
        // An unreadable entry ends the search instead of being skipped, or an address further left
        // would be taken.
        if (!address.setAddress(QString::fromLatin1(text)) || !address.scopeId().isEmpty())
            return std::nullopt;
        address = CheckInRule::plain(address);
        if (!contains(address))
            return address;
    }
    return CheckInRule::plain(peer);
}
