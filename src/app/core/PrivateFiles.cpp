/*
 * Creates files and folders with owner-only permissions, and removes group and other access from a
 * folder that already exists. open() and makeFolder() set the mode at creation and leave existing
 * items alone, so an older folder needs narrowFolder().
 */
#include "app/core/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace PrivateFiles {

bool open(QFile &file, QIODevice::OpenMode mode)
{
    // The mode goes to the call that creates the file: no moment in which
    // another user could open it.
    return file.open(mode, FileMode);
}

bool makeFolder(const QString &path)
{
    const QFileInfo folder(path);
    if (folder.isDir())
        return true;
    // The result is not checked here: if a parent could not be made, mkdir fails too and the final
    // isDir() answers false.
    QDir().mkpath(folder.absolutePath());
    // Made by another process meanwhile is as good.
    return QDir().mkdir(folder.absoluteFilePath(), FolderMode) || QFileInfo(path).isDir();
}

QString narrowFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return {};
    // Drops the file-type bits but keeps setuid, setgid and sticky, so chmod preserves them: 0755
    // becomes 0700, and 02755 becomes 02700.
    const mode_t was = st.st_mode & 07777;
    const QString folder = QDir::toNativeSeparators(path);
    if (::chmod(name.constData(), was & ~mode_t(S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("The profile folder %1 is open to other users (mode %2) and could not be closed: %3")
            .arg(folder)
            .arg(was, 4, 8, QLatin1Char('0'))
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QStringLiteral("The profile folder %1 was open to other users (mode %2); it is now its owner's alone (mode %3)")
        .arg(folder)
        .arg(was, 4, 8, QLatin1Char('0'))
        .arg(was & ~mode_t(S_IRWXG | S_IRWXO), 4, 8, QLatin1Char('0'));
#else
    Q_UNUSED(path);
    return {};
#endif
}

} // namespace PrivateFiles
