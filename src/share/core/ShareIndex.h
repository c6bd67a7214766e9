#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The names of the share's folders as last read, so that a repeated search
// on an unchanged share does not read the disk again. A folder's entries are
// used only while the folder's change and modification times and its
// identity are those they were read under, and only once those times were
// well in the past when it was read: a change in the same clock tick as the
// read can then not hide. File sizes are not kept: a match is looked up
// afresh. Shared by the walks of all threads.
class ShareIndex
{
public:
    struct Entry {
        QByteArray name;
        bool folder = false;
    };
    using Entries = std::shared_ptr<const std::vector<Entry>>;
    struct Stamp {
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Stamp &) const = default;
    };

    // Entries of all folders kept at most; past it new folders are not kept.
    static constexpr qsizetype DefaultMaxEntries = 4'000'000;
    // How far in the past a folder's times must be for its entries to be kept.
    static constexpr qint64 SettledNs = 2'000'000'000;

    explicit ShareIndex(qsizetype maxEntries = DefaultMaxEntries, qint64 settledNs = SettledNs);

    // Forgets everything when the share's root is not `canonicalRoot`.
    void useRoot(const QString &canonicalRoot);
    Entries find(const std::string &folder, const Stamp &stamp) const;
    // Keeps the entries read at `readNs` (the clock of the stamps), when settled.
    void store(const std::string &folder, const Stamp &stamp, Entries entries, qint64 readNs);
    qsizetype entries() const;

private:
    struct Kept {
        Stamp stamp;
        Entries entries;
    };
    mutable std::mutex m_mutex;
    QString m_root;
    std::unordered_map<std::string, Kept> m_folders;
    qsizetype m_entries = 0;
    qsizetype m_maxEntries;
    qint64 m_settledNs;
};
