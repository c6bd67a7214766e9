#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The names of the share's folders as last read, so that a repeated search
// on an unchanged share does not read the disk again. Shared by the walks of
// all threads.
//
// A folder is kept in one of two ways. Watched (where the system reports
// changes): the watch is set before the folder is read, so every later
// change to its entries is reported, and the next walk drops the folder (and
// everything kept below a changed name) before it looks at anything; a
// watched folder needs no look at the disk. Otherwise the folder's change
// and modification times and identity must still be those it was read
// under, and they must have been well in the past when it was read (a change
// in the same clock tick could hide). Sizes are not kept: a file can change
// through a name in another folder, unseen by any watch here.
class ShareIndex
{
public:
    struct Entry {
        QByteArray name;
        bool folder = false;
        bool viaLink = false; // reached through a symbolic link
    };
    struct Stamp {
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Stamp &) const = default;
    };
    struct Folder {
        Stamp stamp;
        std::vector<Entry> entries;
        bool watched = false;
    };
    using Kept = std::shared_ptr<const Folder>;

    // Entries of all folders kept at most; past it new folders are not kept.
    static constexpr qsizetype DefaultMaxEntries = 4'000'000;
    // How far in the past an unwatched folder's times must be for it to be kept.
    static constexpr qint64 SettledNs = 2'000'000'000;

    explicit ShareIndex(qsizetype maxEntries = DefaultMaxEntries, qint64 settledNs = SettledNs);
    ~ShareIndex();
    ShareIndex(const ShareIndex &) = delete;
    ShareIndex &operator=(const ShareIndex &) = delete;

    // Forgets everything when the share's root is not `canonicalRoot`.
    void useRoot(const QString &canonicalRoot);
    // Takes in the changes reported since the last call, dropping what they touch.
    void catchUp();
    // The folder as kept, when it is watched: it is current, no look needed.
    Kept findWatched(const std::string &folder) const;
    // The folder as kept, when its stamp is still `stamp`.
    Kept find(const std::string &folder, const Stamp &stamp) const;
    // Asks for changes to `folder` to be reported, before it is read; true
    // when the watch is set on the folder of `stamp`.
    bool watch(const std::string &folder, const Stamp &stamp);
    // Keeps a folder read at `readNs` (the clock of the stamps), with
    // `watched` as `watch` answered before the read; gives the folder as the
    // walk is to use it, kept or not.
    Kept store(const std::string &folder, const Stamp &stamp, std::vector<Entry> entries, bool watched, qint64 readNs);
    // A folder as read, for a walk without an index or of a folder not kept.
    static Kept unkept(std::vector<Entry> entries);

private:
    void dropLocked(const std::string &folder);
    void dropBelowLocked(const std::string &path);
    void clearLocked();

    mutable std::mutex m_mutex;
    QString m_root;
    std::map<std::string, Kept> m_folders; // ordered, so a subtree is a range
    qsizetype m_entries = 0;
    qsizetype m_maxEntries;
    qint64 m_settledNs;
    int m_notify = -1; // where the system reports changes; -1 where it cannot
    bool m_notifyTried = false;
    std::unordered_map<int, std::vector<std::string>> m_watchPaths;
};
