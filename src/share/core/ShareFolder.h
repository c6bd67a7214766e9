#pragma once

#include "share/core/ShareIndex.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <vector>

// How a walk of the share looks at the disk: one folder's entries, its
// identity and times, the size of one of its files.
namespace ShareFolder {

// False for names an answer line cannot carry (CR, LF, "<", ">", "\\").
bool carriable(const QByteArray &name);

std::filesystem::path toPath(const QString &path);
QString toQString(const std::filesystem::path &path);
std::filesystem::path child(const std::filesystem::path &folder, const QByteArray &name);

#ifdef Q_OS_UNIX
// An open folder; its files are looked at relative to it, which spares the
// system a walk down the whole path for each.
class Handle
{
public:
    Handle() = default;
    explicit Handle(const std::filesystem::path &folder);
    Handle(Handle &&other) noexcept;
    Handle &operator=(Handle &&other) noexcept;
    ~Handle();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The folder's identity and times, and the clock as they were read.
bool stamp(int fd, ShareIndex::Stamp *stamp, qint64 *now);
// Entries as the walk sees them: names it can carry, files and folders,
// links only when they lead to a place inside `confineTo`. `complete` is
// false when the folder could not be read to its end.
std::vector<ShareIndex::Entry> read(int fd, const std::filesystem::path &folder, const QString &confineTo,
                                    bool *complete);
// The size of the regular file `name`.
bool fileSize(int fd, const QByteArray &name, qint64 *size);
#endif
// The identity and times of the regular file at `path` (links followed), its
// size, and the clock as they were read.
bool fileStamp(const QString &path, ShareIndex::Stamp *stamp, qint64 *size, qint64 *now);
#ifndef Q_OS_UNIX
std::vector<ShareIndex::Entry> read(const std::filesystem::path &folder, const QString &confineTo, bool *complete);
bool fileSize(const std::filesystem::path &path, qint64 *size);
#endif

} // namespace ShareFolder
