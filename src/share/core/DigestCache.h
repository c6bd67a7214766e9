#pragma once

#include "share/core/ShareIndex.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <list>
#include <mutex>
#include <optional>

// The SHA-256 of whole shared files, so that a file is read through once
// however often its digest is asked for. Shared by the upload workers'
// threads.
//
// An entry is kept under the file's canonical path and its identity: size,
// modification and change times, device and inode. It is answered only
// while the file still has that identity; the change time moves with every
// write and with every setting of the modification time, so a file
// rewritten and given back its old time is not trusted either. A digest is
// kept only for a file whose times were well in the past when its identity
// was taken: a write in the same tick of the file system's clock as the
// last one could leave the times as they were.
//
// At most `maxEntries` are kept, the least recently used going first. The
// list is kept in a file of the profile, one line per entry, the most
// recently used first:
//   HEX-DIGEST SIZE MODIFIED-NS CHANGED-NS DEVICE INODE PATH
// written whole and put in place in one step, owner-only. The owner saves
// it a while after a change and at the end of the program (`isDirty`).
class DigestCache
{
public:
    static constexpr qsizetype DefaultMaxEntries = 100'000;
    // How far in the past a file's times must be for its digest to be kept.
    static constexpr qint64 SettledNs = 2'000'000'000;

    struct Identity {
        qint64 size = 0;
        ShareIndex::Stamp stamp; // times, device and inode
        // The clock when the identity was taken; not part of it.
        qint64 takenNs = 0;
        bool operator==(const Identity &other) const { return size == other.size && stamp == other.stamp; }
    };

    // `path` is the file the list is loaded from and saved to.
    explicit DigestCache(QString path, qsizetype maxEntries = DefaultMaxEntries, qint64 settledNs = SettledNs);
    DigestCache(const DigestCache &) = delete;
    DigestCache &operator=(const DigestCache &) = delete;

    // The identity of the regular file `path` now; nothing when there is none.
    static std::optional<Identity> identityOf(const QString &path);

    // The digest kept for `path`, when the file is still as it was.
    std::optional<QByteArray> find(const QString &path);
    // Keeps `digest` for `path` hashed as of `identity` (taken before the
    // hash), when that is still the file's identity and it was settled; true
    // when kept.
    bool store(const QString &path, const Identity &identity, const QByteArray &digest);
    // The kept digest, or the file hashed on the calling thread (never the
    // window's: this reads the whole file) and kept. Nothing when the file
    // cannot be read, changed while it was read, or `giveUp` said so.
    std::optional<QByteArray> digestOf(const QString &path, const std::function<bool()> &giveUp = {});

    // Adds the entries of the file behind those held, skipping lines that are
    // not entries. False when the file exists but cannot be read.
    bool load();
    // Writes the file when something changed since it was loaded or last
    // saved. False, with the reason in `error`, when it could not be written.
    bool save(QString *error = nullptr);
    bool isDirty() const;
    qsizetype size() const;

private:
    struct Entry {
        QString path;
        Identity identity;
        QByteArray digest;
    };
    using Entries = std::list<Entry>; // most recently used first

    void insertLocked(Entry entry, bool front);
    void eraseLocked(Entries::iterator it);

    const QString m_path;
    const qsizetype m_maxEntries;
    const qint64 m_settledNs;
    mutable std::mutex m_mutex;
    Entries m_entries;
    QHash<QString, Entries::iterator> m_byPath;
    quint64 m_changes = 0;
    quint64 m_savedChanges = 0;
};
