#include "directory/DirectoryList.h"

#include "net/core/DirectoryCodec.h"

#include <algorithm>

DirectoryList::DirectoryList(DirectoryStore &store, qint64 timeToLiveMs, int maxListed)
    : m_store(store)
    , m_timeToLiveMs(timeToLiveMs)
    , m_maxListed(maxListed)
{
}

QByteArray DirectoryList::lineOf(quint32 address)
{
    return DirectoryCodec::ScrambleNumber(QByteArray::number(address)) + "\r\n";
}

bool DirectoryList::current(qint64 now) const
{
    if (!m_loadedAt || now < *m_loadedAt || now - *m_loadedAt >= ReloadInterval)
        return false;
    // Past this the oldest line would be listed beyond its time-to-live.
    return m_lines.isEmpty() || now < m_lines.constLast().entry.lastSeen + m_timeToLiveMs;
}

bool DirectoryList::reload(qint64 now)
{
    m_loadedAt.reset();
    m_bodyCurrent = false;
    const std::optional<QList<DirectoryEntry>> entries =
        m_store.seenAfter(now - m_timeToLiveMs, m_maxListed);
    if (!entries)
        return false;
    m_lines.clear();
    m_lines.reserve(entries->size());
    for (const DirectoryEntry &entry : *entries)
        m_lines.append({entry, lineOf(entry.address)});
    m_loadedAt = now;
    return true;
}

void DirectoryList::recorded(quint32 address, qint64 seenAt)
{
    if (!m_loadedAt)
        return;
    const auto found = std::find_if(m_lines.begin(), m_lines.end(),
                                    [address](const Line &line) { return line.entry.address == address; });
    // Moved back in time, a copy may drop below one that the list left out:
    // only the store knows which.
    if (found != m_lines.end() && seenAt < found->entry.lastSeen) {
        m_loadedAt.reset();
        return;
    }
    Line line = found != m_lines.end() ? *found : Line{{address, seenAt}, lineOf(address)};
    if (found != m_lines.end())
        m_lines.erase(found);
    line.entry.lastSeen = seenAt;
    // Usually the newcomer is the most recent and goes on top, but another
    // front-end's clock may run ahead of ours. The store breaks a tie by the
    // lower address.
    const auto place = std::find_if(m_lines.begin(), m_lines.end(), [&line](const Line &other) {
        return other.entry.lastSeen < line.entry.lastSeen
               || (other.entry.lastSeen == line.entry.lastSeen && other.entry.address > line.entry.address);
    });
    m_lines.insert(place, std::move(line));
    // A full list gives up its oldest.
    if (m_lines.size() > m_maxListed)
        m_lines.removeLast();
    m_bodyCurrent = false;
}

void DirectoryList::forgotten(const QList<quint32> &addresses)
{
    if (addresses.isEmpty())
        return;
    const qsizetype removed = m_lines.removeIf(
        [&addresses](const Line &line) { return addresses.contains(line.entry.address); });
    if (removed > 0)
        m_bodyCurrent = false;
}

std::optional<QByteArray> DirectoryList::body(qint64 now)
{
    if (!current(now) && !reload(now))
        return std::nullopt;
    if (!m_bodyCurrent) {
        m_body = QByteArray(DirectoryCodec::ListStartMarker) + "\r\n";
        m_body.reserve(m_body.size() + m_lines.size() * 12 + 8);
        for (const Line &line : std::as_const(m_lines))
            m_body += line.scrambled;
        m_body += QByteArray(DirectoryCodec::ListEndMarker) + "\r\n";
        m_bodyCurrent = true;
    }
    return m_body;
}
