#include "share/core/ShareFolder.h"

#include "share/core/SharePath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <system_error>
#include <utility>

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

namespace ShareFolder {

bool carriable(const QByteArray &name)
{
    for (const char c : name)
        if (c == '\r' || c == '\n' || c == '<' || c == '>' || c == '\\')
            return false;
    return true;
}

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

fs::path child(const fs::path &folder, const QByteArray &name)
{
#ifdef Q_OS_WIN
    return folder / fs::path(QString::fromLocal8Bit(name).toStdWString());
#else
    return folder / fs::path(name.toStdString());
#endif
}

#ifdef Q_OS_UNIX

namespace {
qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
} // namespace

Handle::Handle(const fs::path &folder)
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

Handle::Handle(Handle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

Handle &Handle::operator=(Handle &&other) noexcept
{
    std::swap(m_fd, other.m_fd);
    return *this;
}

Handle::~Handle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {
void fill(const struct stat &st, ShareIndex::Stamp *stamp, qint64 *now)
{
#ifdef Q_OS_DARWIN
    *stamp = {nanoseconds(st.st_mtimespec), nanoseconds(st.st_ctimespec), quint64(st.st_dev), quint64(st.st_ino)};
#else
    *stamp = {nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), quint64(st.st_dev), quint64(st.st_ino)};
#endif
    struct timespec clock;
    ::clock_gettime(CLOCK_REALTIME, &clock);
    *now = nanoseconds(clock);
}
} // namespace

bool stamp(int fd, ShareIndex::Stamp *stamp, qint64 *now)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    fill(st, stamp, now);
    return true;
}

bool fileStamp(const QString &path, ShareIndex::Stamp *stamp, qint64 *size, qint64 *now)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    fill(st, stamp, now);
    *size = qint64(st.st_size);
    return true;
}

// readdir itself: the entry's type comes with its name, so most entries cost
// no look of their own.
std::vector<ShareIndex::Entry> read(int fd, const fs::path &folder, const QString &confineTo, bool *complete)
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
        bool viaLink = false;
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
                viaLink = true;
            }
        }
        if (type == DT_DIR || type == DT_REG)
            entries.push_back({std::move(name), type == DT_DIR, viaLink});
    }
    *complete = errno == 0;
    ::closedir(dir);
    return entries;
}

bool fileSize(int fd, const QByteArray &name, qint64 *size)
{
    struct stat st;
    if (::fstatat(fd, name.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = qint64(st.st_size);
    return true;
}

#else

namespace {
QByteArray nameBytes(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.filename().native()).toLocal8Bit();
#else
    return QFile::encodeName(QString::fromStdU16String(path.filename().u16string()));
#endif
}
} // namespace

std::vector<ShareIndex::Entry> read(const fs::path &folder, const QString &confineTo, bool *complete)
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
        const bool viaLink = entry.is_symlink(entryError);
        if (viaLink) {
            const fs::path target = fs::canonical(entry.path(), entryError);
            if (entryError || !SharePath::isInside(toQString(target), confineTo))
                continue;
        }
        if (entry.is_directory(entryError))
            entries.push_back({std::move(name), true, viaLink});
        else if (entry.is_regular_file(entryError))
            entries.push_back({std::move(name), false, viaLink});
    }
    *complete = !ec;
    return entries;
}

// What Qt can tell: times in milliseconds, no device nor inode.
bool fileStamp(const QString &path, ShareIndex::Stamp *stamp, qint64 *size, qint64 *now)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    constexpr qint64 NsPerMs = 1'000'000;
    *stamp = {info.lastModified().toMSecsSinceEpoch() * NsPerMs,
              info.metadataChangeTime().toMSecsSinceEpoch() * NsPerMs, 0, 0};
    *size = info.size();
    *now = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    return true;
}

// The size of a regular file, looked up now: the share may have changed.
bool fileSize(const fs::path &path, qint64 *size)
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

} // namespace ShareFolder
