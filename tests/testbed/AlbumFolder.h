#pragma once

#include "testbed/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

// A folder to download whole, and what a downloads folder holds after.

// The folder a test downloads: three levels, 200 files, three of them named
// "cover.jpg", an empty folder, an empty file, and a name with blanks and
// letters beyond ASCII. By relative path below the shared folder.
inline QMap<QString, QByteArray> makeAlbum(const QString &shared)
{
    QMap<QString, QByteArray> files;
    quint32 seed = 1;
    const auto add = [&](const QString &path, qsizetype size) {
        files.insert(path, randomBytes(size, seed++));
    };
    add(QStringLiteral("Album/cover.jpg"), 30000);
    add(QStringLiteral("Album/notes.txt"), 700);
    add(QStringLiteral("Album/CD1/cover.jpg"), 31000);
    for (int i = 1; i <= 80; ++i)
        add(QStringLiteral("Album/CD1/track %1.flac").arg(i, 3, 10, QLatin1Char('0')), 2000 + 97 * i);
    add(QStringLiteral("Album/CD1/Bonus/empty.txt"), 0);
    for (int i = 1; i <= 29; ++i)
        add(QStringLiteral("Album/CD1/Bonus/demo %1.ogg").arg(i), 5000 + 13 * i);
    add(QStringLiteral("Album/CD2/cover.jpg"), 32000);
    add(QString::fromUtf8("Album/CD2/Über die Brücke – Live.flac"), 250000);
    for (int i = 1; i <= 60; ++i)
        add(QStringLiteral("Album/CD2/track %1.flac").arg(i, 3, 10, QLatin1Char('0')), 3000 + 71 * i);
    for (int i = 1; i <= 25; ++i)
        add(QStringLiteral("Album/CD2/Extras/clip %1.bin").arg(i), 1000 * i);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QDir(shared).mkpath(QFileInfo(it.key()).path());
        writeFile(shared + it.key(), it.value());
    }
    QDir(shared).mkpath(QStringLiteral("Album/Empty"));
    return files;
}

// Every entry below `folder`, as relative paths ("/" after a folder's),
// links not followed.
inline QStringList entriesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        found << QDir(folder).relativeFilePath(info.filePath())
                + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
    }
    found.sort();
    return found;
}

// The folders of makeAlbum's folder, as entriesBelow shows them.
inline QStringList albumFolders()
{
    return {QStringLiteral("Album/"), QStringLiteral("Album/CD1/"), QStringLiteral("Album/CD1/Bonus/"),
            QStringLiteral("Album/CD2/"), QStringLiteral("Album/CD2/Extras/"), QStringLiteral("Album/Empty/")};
}
