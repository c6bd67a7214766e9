#include "transfer/core/DownloadFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace DownloadFile {

bool openExclusive(QFile &file, const QString &path, int *error)
{
    int ignored = 0;
    int &code = error ? *error : ignored;
    code = 0;
#ifdef Q_OS_WIN
    // No sharing at all, as the share mode of the file's open says.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        code = GetLastError() == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : 0;
        return false;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    return file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
#else
    // Never through a link: a name a peer chose must not lead out of the
    // downloads folder by way of a link someone left there.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        code = errno;
        return false;
    }
    if (!file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // flock belongs to the open file, so it also keeps out a second open in
    // this same process.
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        code = errno;
        file.close();
        return false;
    }
    return true;
#endif
}

QString failureReason(int error, const QString &described, const QString &path)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("the disk of %1 is full").arg(folder);
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long for the disk of %1").arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission to write in %1").arg(folder);
    case EROFS:
        return QStringLiteral("the disk of %1 is read-only").arg(folder);
#ifdef ELOOP
    case ELOOP:
        return QStringLiteral("%1 is a link").arg(QDir::toNativeSeparators(path));
#endif
    case EWOULDBLOCK:
        return QStringLiteral("another download is writing its partial file in %1").arg(folder);
    default:
        return QStringLiteral("%1 (%2)").arg(described, QDir::toNativeSeparators(path));
    }
}

} // namespace DownloadFile
