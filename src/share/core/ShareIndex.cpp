#include "share/core/ShareIndex.h"

ShareIndex::ShareIndex(qsizetype maxEntries, qint64 settledNs)
    : m_maxEntries(maxEntries)
    , m_settledNs(settledNs)
{
}

void ShareIndex::useRoot(const QString &canonicalRoot)
{
    std::lock_guard lock(m_mutex);
    if (canonicalRoot == m_root)
        return;
    m_root = canonicalRoot;
    m_folders.clear();
    m_entries = 0;
}

ShareIndex::Entries ShareIndex::find(const std::string &folder, const Stamp &stamp) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_folders.find(folder);
    return it != m_folders.end() && it->second.stamp == stamp ? it->second.entries : nullptr;
}

void ShareIndex::store(const std::string &folder, const Stamp &stamp, Entries entries, qint64 readNs)
{
    if (readNs - std::max(stamp.modifiedNs, stamp.changedNs) < m_settledNs)
        return;
    std::lock_guard lock(m_mutex);
    auto it = m_folders.find(folder);
    if (it != m_folders.end()) {
        m_entries -= qsizetype(it->second.entries->size());
        m_folders.erase(it);
    }
    if (m_entries + qsizetype(entries->size()) > m_maxEntries)
        return;
    m_entries += qsizetype(entries->size());
    m_folders.emplace(folder, Kept{stamp, std::move(entries)});
}

qsizetype ShareIndex::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}
