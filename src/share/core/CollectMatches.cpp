#include "share/core/CollectMatches.h"

#include "net/core/WireSize.h"

#include "share/core/ShareFolder.h"
#include "share/core/ShareIndex.h"

#include <QDir>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace SearchWalk {

namespace {

// What makes a folder the same folder, whatever path reaches it.
#ifdef Q_OS_UNIX
using FolderKey = std::pair<quint64, quint64>; // device, inode
#else
using FolderKey = fs::path::string_type;
bool folderKey(const fs::path &folder, FolderKey *key)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec)
        return false;
    *key = canonical.native();
    return true;
}
#endif

} // namespace

QByteArray UpperAscii(QByteArray text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - ('a' - 'A'));
    return text;
}

bool NameMatches(const QByteArray &upperKeyword, const QByteArray &name)
{
    // Compared in place: this runs for every file of the share.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c; };
    const qsizetype k = upperKeyword.size();
    for (qsizetype i = 0; i + k <= name.size(); ++i) {
        qsizetype j = 0;
        while (j < k && upper(name[i + j]) == upperKeyword[j])
            ++j;
        if (j == k)
            return true;
    }
    return false;
}

QByteArray ResultLine(const QByteArray &ownId, const QByteArray &relativePath, qint64 size, int wireLevel)
{
    // Built in one piece: a common keyword makes tens of thousands of lines.
    QByteArray line;
    line.reserve(ownId.size() + relativePath.size() + 40);
    line.append("<i>").append(ownId).append("</i><f>").append(relativePath).append("</f><z>");
    line.append(WireSize::write(size, wireLevel)).append("</z>\r\n");
    return line;
}

Answer CollectMatches(const QString &root, const QByteArray &keyword, const QByteArray &ownId, qsizetype limit,
                      std::stop_token stop, const std::function<void()> &entered, ShareIndex *index,
                      int wireLevel)
{
    Answer answer;
    // A root never set (empty, or the relative placeholder) names no folder of the user's.
    if (root.isEmpty() || QDir::isRelativePath(QDir::fromNativeSeparators(root)))
        return answer;
    std::error_code ec;
    const fs::path rootPath = ShareFolder::toPath(root);
    const fs::path canonicalRoot = fs::canonical(rootPath, ec);
    if (ec)
        return answer;
    const QString confineTo = ShareFolder::toQString(canonicalRoot);
    const QByteArray key = UpperAscii(keyword);
    if (index) {
        index->useRoot(confineTo);
        index->catchUp();
    }

    struct Level {
        fs::path folder;
        ShareIndex::Kept kept;
        size_t next = 0;
        QByteArray prefix; // the folder's relative path, ending with a backslash unless empty
#ifdef Q_OS_UNIX
        ShareFolder::Handle handle; // opened when needed: a watched folder may need no look
#endif
    };
    std::vector<Level> stack;
    std::set<FolderKey> walked;
#ifdef Q_OS_UNIX
    // `current`: the path is known to lead where it did when the index kept
    // it (its parent is watched and unchanged, and it is no link).
    const auto enter = [&](fs::path folder, QByteArray prefix, bool current, bool watchable) {
        const std::string name = folder.native();
        ShareFolder::Handle handle;
        ShareIndex::Kept kept = index && current ? index->findWatched(name) : nullptr;
        ShareIndex::Stamp stamp;
        qint64 now = 0;
        if (kept) {
            stamp = kept->stamp;
        } else {
            // One look at the folder gives both its identity and its times.
            handle = ShareFolder::Handle(folder);
            if (handle.fd() < 0 || !ShareFolder::stamp(handle.fd(), &stamp, &now))
                return;
            if (index)
                kept = index->find(name, stamp);
        }
        if (!walked.insert({stamp.device, stamp.inode}).second)
            return;
        if (!kept) {
            // Watched before it is read, so that no change after the read is missed.
            const bool watched = index && watchable && index->watch(name, stamp);
            bool complete = false;
            std::vector<ShareIndex::Entry> entries = ShareFolder::read(handle.fd(), folder, confineTo, &complete);
            ++answer.foldersRead;
            kept = index && complete ? index->store(name, stamp, std::move(entries), watched, now)
                                     : ShareIndex::unkept(std::move(entries));
        }
        stack.push_back({std::move(folder), std::move(kept), 0, std::move(prefix), std::move(handle)});
        if (entered)
            entered();
    };
    enter(rootPath, {}, false, true);
#else
    const auto enter = [&](fs::path folder, QByteArray prefix, bool, bool) {
        FolderKey id;
        if (!folderKey(folder, &id) || !walked.insert(id).second)
            return;
        bool complete = false;
        ShareIndex::Kept kept = ShareIndex::unkept(ShareFolder::read(folder, confineTo, &complete));
        ++answer.foldersRead;
        stack.push_back({std::move(folder), std::move(kept), 0, std::move(prefix)});
        if (entered)
            entered();
    };
    enter(rootPath, {}, false, false);
#endif

    while (!stack.empty()) {
        if (stop.stop_requested())
            return {};
        Level &level = stack.back();
        const std::vector<ShareIndex::Entry> &entries = level.kept->entries;
        if (level.next == entries.size()) {
            stack.pop_back();
            continue;
        }
        const size_t at = level.next++;
        const ShareIndex::Entry &entry = entries[at];
        if (entry.folder) {
            fs::path folder = ShareFolder::child(level.folder, entry.name);
            QByteArray prefix = level.prefix + entry.name + '\\';
            const bool current = level.kept->watched && !entry.viaLink;
            enter(std::move(folder), std::move(prefix), current, !entry.viaLink); // `level` may move now
            continue;
        }
        if (!NameMatches(key, entry.name))
            continue;
        qint64 size = 0;
#ifdef Q_OS_UNIX
        // Looked up now: the share may have changed. A watched folder is
        // opened only when one of its files matches.
        if (level.handle.fd() < 0)
            level.handle = ShareFolder::Handle(level.folder);
        if (!ShareFolder::fileSize(level.handle.fd(), entry.name, &size))
            continue;
#else
        if (!ShareFolder::fileSize(ShareFolder::child(level.folder, entry.name), &size))
            continue;
#endif
        const QByteArray line = ResultLine(ownId, level.prefix + entry.name, size, wireLevel);
        if (answer.lines.size() + line.size() > limit) {
            answer.truncated = true;
            break;
        }
        answer.lines += line;
        ++answer.count;
    }
    return answer;
}

} // namespace SearchWalk
