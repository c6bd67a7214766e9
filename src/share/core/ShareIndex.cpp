#include "share/core/ShareIndex.h"

#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace {

std::string joined(const std::string &folder, const char *name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

} // namespace

ShareIndex::ShareIndex(qsizetype maxEntries, qint64 settledNs)
    : m_maxEntries(maxEntries)
    , m_settledNs(settledNs)
{
}

ShareIndex::~ShareIndex()
{
#ifdef Q_OS_LINUX
    if (m_notify >= 0)
        ::close(m_notify);
#endif
}

void ShareIndex::useRoot(const QString &canonicalRoot)
{
    std::lock_guard lock(m_mutex);
    if (canonicalRoot == m_root)
        return;
    m_root = canonicalRoot;
    clearLocked();
#ifdef Q_OS_LINUX
    // The old root's watches go with their descriptor.
    if (m_notify >= 0)
        ::close(m_notify);
    m_notify = -1;
    m_notifyTried = false;
    m_watchPaths.clear();
#endif
}

void ShareIndex::catchUp()
{
#ifdef Q_OS_LINUX
    std::lock_guard lock(m_mutex);
    if (m_notify < 0)
        return;
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_notify, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return; // nothing more (EAGAIN), or the descriptor failed
        }
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                clearLocked(); // changes were lost: nothing kept can be trusted
                continue;
            }
            const auto paths = m_watchPaths.find(event->wd);
            if (paths == m_watchPaths.end())
                continue;
            for (const std::string &folder : paths->second) {
                dropLocked(folder);
                // A name that came, went or changed takes what was kept below it.
                if (event->len > 0 && event->name[0] != 0)
                    dropBelowLocked(joined(folder, event->name));
            }
            if (event->mask & IN_IGNORED)
                m_watchPaths.erase(paths);
        }
    }
#endif
}

ShareIndex::Kept ShareIndex::findWatched(const std::string &folder) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_folders.find(folder);
    return it != m_folders.end() && it->second->watched ? it->second : nullptr;
}

ShareIndex::Kept ShareIndex::find(const std::string &folder, const Stamp &stamp) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_folders.find(folder);
    return it != m_folders.end() && it->second->stamp == stamp ? it->second : nullptr;
}

bool ShareIndex::watch(const std::string &folder, const Stamp &stamp)
{
#ifdef Q_OS_LINUX
    std::lock_guard lock(m_mutex);
    if (!m_notifyTried) {
        m_notifyTried = true;
        m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (m_notify < 0)
        return false;
    // Names that come and go; a file's contents are not kept, so writes do not count.
    const uint32_t changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
        | IN_ONLYDIR;
    const int wd = ::inotify_add_watch(m_notify, folder.c_str(), changes);
    if (wd < 0)
        return false; // out of watches, for one: the folder is kept by its times
    std::vector<std::string> &paths = m_watchPaths[wd];
    if (std::find(paths.begin(), paths.end(), folder) == paths.end())
        paths.push_back(folder);
    // The path may have been given to another folder meanwhile; then the
    // watch is on that one, and this folder is not watched.
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && quint64(st.st_dev) == stamp.device && quint64(st.st_ino) == stamp.inode;
#else
    Q_UNUSED(folder);
    Q_UNUSED(stamp);
    return false;
#endif
}

ShareIndex::Kept ShareIndex::store(const std::string &folder, const Stamp &stamp, std::vector<Entry> entries,
                                   bool watched, qint64 readNs)
{
    if (!watched && readNs - std::max(stamp.modifiedNs, stamp.changedNs) < m_settledNs)
        return unkept(std::move(entries));
    auto kept = std::make_shared<Folder>();
    kept->stamp = stamp;
    kept->watched = watched;
    kept->entries = std::move(entries);
    std::lock_guard lock(m_mutex);
    dropLocked(folder);
    if (m_entries + qsizetype(kept->entries.size()) > m_maxEntries) {
        kept->watched = false; // not kept: its folders below cannot be taken on trust
        return kept;
    }
    m_entries += qsizetype(kept->entries.size());
    m_folders.emplace(folder, kept);
    return kept;
}

ShareIndex::Kept ShareIndex::unkept(std::vector<Entry> entries)
{
    auto folder = std::make_shared<Folder>();
    folder->entries = std::move(entries);
    return folder;
}

void ShareIndex::dropLocked(const std::string &folder)
{
    const auto it = m_folders.find(folder);
    if (it == m_folders.end())
        return;
    m_entries -= qsizetype(it->second->entries.size());
    m_folders.erase(it);
}

void ShareIndex::dropBelowLocked(const std::string &path)
{
    dropLocked(path);
    // Every key below `path` starts with "path/"; '0' follows '/'.
    const auto from = m_folders.lower_bound(path + '/');
    const auto to = m_folders.lower_bound(path + '0');
    for (auto it = from; it != to; ++it)
        m_entries -= qsizetype(it->second->entries.size());
    m_folders.erase(from, to);
}

void ShareIndex::clearLocked()
{
    m_folders.clear();
    m_entries = 0;
}
