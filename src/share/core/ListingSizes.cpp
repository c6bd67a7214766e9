#include "share/core/ListingSizes.h"

#include <QFileInfo>

ListingSizes::ListingSizes()
    : m_entries(MaxFolders)
{
}

QDateTime ListingSizes::stamp(const QString &folder)
{
    return QFileInfo(folder).lastModified();
}

qsizetype ListingSizes::expected(const QString &folder, const QDateTime &stamp) const
{
    const Entry *entry = m_entries.object(folder);
    return entry && entry->stamp == stamp ? entry->size : Unknown;
}

void ListingSizes::remember(const QString &folder, const QDateTime &stamp, qsizetype size)
{
    // A folder without a time is remembered too: a listing that was too
    // large for its place must wait as a large one, not be built again.
    m_entries.insert(folder, new Entry{stamp, size});
}
