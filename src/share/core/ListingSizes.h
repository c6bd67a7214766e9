#pragma once

#include <QCache>
#include <QDateTime>
#include <QString>

// The size of the last listing made of each folder, so that a request for a
// folder known to list large can wait behind requests that list small. A
// size holds only while the folder's modification time is the one it was
// made at: adding, removing or renaming an entry forgets it.
class ListingSizes
{
public:
    // Folders remembered; the least recently asked for are forgotten first.
    static constexpr int MaxFolders = 1024;
    static constexpr qsizetype Unknown = -1;

    ListingSizes();

    // The folder's modification time now, to be given back with the size.
    static QDateTime stamp(const QString &folder);
    // The size of the folder's last listing made at `stamp`, else Unknown.
    qsizetype expected(const QString &folder, const QDateTime &stamp) const;
    void remember(const QString &folder, const QDateTime &stamp, qsizetype size);

private:
    struct Entry {
        QDateTime stamp;
        qsizetype size;
    };
    QCache<QString, Entry> m_entries;
};
