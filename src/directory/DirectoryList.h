#pragma once

#include "directory/DirectoryStore.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The list that every answer carries, built once and reused: a check-in
// recorded through this front-end moves its copy to the top at once, and the
// whole list is read again from the store when its oldest entry expires or
// after ReloadInterval, so that check-ins through other front-ends sharing
// the store show up within that interval.
class DirectoryList
{
public:
    static constexpr qint64 ReloadInterval = 1000; // ms

    DirectoryList(DirectoryStore &store, qint64 timeToLiveMs, int maxListed);

    // The answer's body at `now` (ms since the epoch); nothing when the store fails.
    std::optional<QByteArray> body(qint64 now);
    // A check-in that the store has just recorded.
    void recorded(quint32 address, qint64 seenAt);
    // Entries that the store has just forgotten. A full list is short of
    // them until its next reload, when the store fills it up again.
    void forgotten(const QList<quint32> &addresses);

private:
    struct Line
    {
        DirectoryEntry entry;
        QByteArray scrambled;
    };

    bool current(qint64 now) const;
    bool reload(qint64 now);
    static QByteArray lineOf(quint32 address);

    DirectoryStore &m_store;
    qint64 m_timeToLiveMs;
    int m_maxListed;
    QList<Line> m_lines; // the most recently seen first
    std::optional<qint64> m_loadedAt;
    QByteArray m_body;
    bool m_bodyCurrent = false;
};
