#include "share/core/CollectMatches.h"

#include "share/core/ShareIndex.h"
#include "share/core/SharePath.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <time.h>
#endif

namespace fs = std::filesystem;

namespace SearchWalk {

namespace {

#ifndef Q_OS_UNIX
QByteArray nameBytes(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.filename().native()).toLocal8Bit();
#else
    return QFile::encodeName(QString::fromStdU16String(path.filename().u16string()));
#endif
}
#endif

QString toQString(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

fs::path toPath(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

bool carriable(const QByteArray &name)
{
    for (const char c : name)
        if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\\')
            return false;
    return true;
}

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

QByteArray ResultLine(const QByteArray &ownId, const QByteArray &relativePath, qint64 size)
{
    const qint32 low = qint32(quint32(quint64(size) & 0xFFFFFFFFu));
    return "<i>" + ownId + "</i><f>" + relativePath + "</f><z>" + QByteArray::number(low) + "</z>\r\n";
}

namespace {

// Reads a folder's entries as the walk sees them: names it can carry, files
// and folders, links only when they stay inside the root.
#ifdef Q_OS_UNIX
// readdir itself: the entry's type comes with its name, so most entries cost
// no look of their own.
std::vector<ShareIndex::Entry> readFolder(int fd, const fs::path &folder, const QString &confineTo, bool *complete)
{
    std::vector<ShareIndex::Entry> entries;
    *complete = false;
    const int own = ::dup(fd); // the listing takes its descriptor and closes it
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return entries;
    }
    std::string path = folder.native();
    if (path.empty() || path.back() != '/')
        path += '/';
    const size_t base = path.size();
    struct dirent *e;
    for (errno = 0; (e = ::readdir(dir)) != nullptr; errno = 0) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        QByteArray name(n);
        if (!carriable(name))
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            path.resize(base);
            path += n; // realpath wants the whole path
            struct stat st;
            if (type == DT_UNKNOWN) {
                if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : 0;
            }
            if (type == DT_LNK) {
                char *target = ::realpath(path.c_str(), nullptr);
                if (!target)
                    continue; // leads nowhere
                const bool inside = SharePath::isInside(QFile::decodeName(QByteArray(target)), confineTo);
                ::free(target);
                if (!inside || ::fstatat(fd, n, &st, 0) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : 0;
            }
        }
        if (type == DT_DIR)
            entries.push_back({std::move(name), true});
        else if (type == DT_REG)
            entries.push_back({std::move(name), false});
    }
    *complete = errno == 0;
    ::closedir(dir);
    return entries;
}
#else
std::vector<ShareIndex::Entry> readFolder(const fs::path &folder, const QString &confineTo, bool *complete)
{
    std::vector<ShareIndex::Entry> entries;
    std::error_code ec;
    *complete = false;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return entries; // an unreadable rest ends this folder
        const fs::directory_entry &entry = *it;
        QByteArray name = nameBytes(entry.path());
        if (!carriable(name))
            continue;
        std::error_code entryError; // an entry that cannot be looked at is left out
        if (entry.is_symlink(entryError)) {
            const fs::path target = fs::canonical(entry.path(), entryError);
            if (entryError || !SharePath::isInside(toQString(target), confineTo))
                continue;
        }
        if (entry.is_directory(entryError))
            entries.push_back({std::move(name), true});
        else if (entry.is_regular_file(entryError))
            entries.push_back({std::move(name), false});
    }
    *complete = !ec;
    return entries;
}
#endif

fs::path child(const fs::path &folder, const QByteArray &name)
{
#ifdef Q_OS_WIN
    return folder / fs::path(QString::fromLocal8Bit(name).toStdWString());
#else
    return folder / fs::path(name.toStdString());
#endif
}

#ifndef Q_OS_UNIX
// The size of a regular file, looked up now: the share may have changed.
bool regularFileSize(const fs::path &path, qint64 *size)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status))
        return false;
    const std::uintmax_t bytes = fs::file_size(path, ec);
    *size = qint64(bytes);
    return !ec;
}
#endif

#ifdef Q_OS_UNIX
qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// An open folder: sizes of its files are looked up relative to it, which
// spares the system a walk down the whole path for each.
class FolderHandle
{
public:
    explicit FolderHandle(const fs::path &folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    FolderHandle(FolderHandle &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FolderHandle &operator=(FolderHandle &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FolderHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool folderStamp(int fd, ShareIndex::Stamp *stamp, qint64 *now)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
#ifdef Q_OS_DARWIN
    *stamp = {nanoseconds(st.st_mtimespec), nanoseconds(st.st_ctimespec), quint64(st.st_dev), quint64(st.st_ino)};
#else
    *stamp = {nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), quint64(st.st_dev), quint64(st.st_ino)};
#endif
    struct timespec clock;
    ::clock_gettime(CLOCK_REALTIME, &clock);
    *now = nanoseconds(clock);
    return true;
}

bool regularFileSizeAt(int fd, const QByteArray &name, qint64 *size)
{
    struct stat st;
    if (::fstatat(fd, name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = qint64(st.st_size);
    return true;
}
#endif

} // namespace

Answer CollectMatches(const QString &root, const QByteArray &keyword, const QByteArray &ownId, qsizetype limit,
                      std::stop_token stop, const std::function<void()> &entered, ShareIndex *index)
{
    Answer answer;
    // A root never set (empty, or the relative placeholder) names no folder of the user's.
    if (root.isEmpty() || QDir::isRelativePath(QDir::fromNativeSeparators(root)))
        return answer;
    std::error_code ec;
    const fs::path rootPath = toPath(root);
    const fs::path canonicalRoot = fs::canonical(rootPath, ec);
    if (ec)
        return answer;
    const QString confineTo = toQString(canonicalRoot);
    const QByteArray key = UpperAscii(keyword);
    if (index)
        index->useRoot(confineTo);

    struct Level {
        fs::path folder;
        ShareIndex::Entries entries;
        size_t next = 0;
        QByteArray prefix; // the folder's relative path, ending with a backslash unless empty
#ifdef Q_OS_UNIX
        FolderHandle handle;
#endif
    };
    std::vector<Level> stack;
    std::set<FolderKey> walked;
    const auto enter = [&](fs::path folder, QByteArray prefix) {
        ShareIndex::Entries entries;
#ifdef Q_OS_UNIX
        // One look at the folder gives both its identity and its times.
        FolderHandle handle(folder);
        ShareIndex::Stamp stamp;
        qint64 now = 0;
        if (handle.fd() < 0 || !folderStamp(handle.fd(), &stamp, &now)
            || !walked.insert({stamp.device, stamp.inode}).second)
            return;
        const std::string name = folder.native();
        const bool stamped = index != nullptr;
        if (stamped)
            entries = index->find(name, stamp);
#else
        FolderKey id;
        if (!folderKey(folder, &id) || !walked.insert(id).second)
            return;
#endif
        if (!entries) {
            bool complete = false;
#ifdef Q_OS_UNIX
            entries = std::make_shared<const std::vector<ShareIndex::Entry>>(
                readFolder(handle.fd(), folder, confineTo, &complete));
#else
            entries = std::make_shared<const std::vector<ShareIndex::Entry>>(readFolder(folder, confineTo, &complete));
#endif
            ++answer.foldersRead;
#ifdef Q_OS_UNIX
            if (stamped && complete)
                index->store(name, stamp, entries, now);
#endif
        }
#ifdef Q_OS_UNIX
        stack.push_back({std::move(folder), std::move(entries), 0, std::move(prefix), std::move(handle)});
#else
        stack.push_back({std::move(folder), std::move(entries), 0, std::move(prefix)});
#endif
        if (entered)
            entered();
    };
    enter(rootPath, {});

    while (!stack.empty()) {
        if (stop.stop_requested())
            return {};
        Level &level = stack.back();
        if (level.next == level.entries->size()) {
            stack.pop_back();
            continue;
        }
        const ShareIndex::Entry &entry = (*level.entries)[level.next++];
        if (entry.folder) {
            fs::path folder = child(level.folder, entry.name);
            QByteArray prefix = level.prefix + entry.name + '\\';
            enter(std::move(folder), std::move(prefix)); // `level` may move now
            continue;
        }
        if (!NameMatches(key, entry.name))
            continue;
        qint64 size = 0;
#ifdef Q_OS_UNIX
        if (!regularFileSizeAt(level.handle.fd(), entry.name, &size))
            continue;
#else
        if (!regularFileSize(child(level.folder, entry.name), &size))
            continue;
#endif
        const QByteArray line = ResultLine(ownId, level.prefix + entry.name, size);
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
