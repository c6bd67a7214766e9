#include "transfer/core/DownloadFile.h"

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

namespace DownloadFile {

bool openExclusive(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    // No sharing at all, as the share mode of the file's open says.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const int fd = _open_osfhandle(intptr_t(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    return file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    // flock belongs to the open file, so it also keeps out a second open in
    // this same process.
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) {
        file.close();
        return false;
    }
    return true;
#endif
}

} // namespace DownloadFile
