#pragma once

#include <QFile>

// The partial file of a download, opened for writing by one worker only: a
// second worker (or copy) that asks for the same file is refused rather than
// writing into it at the same time.
namespace DownloadFile {

// Opens `path` for reading and writing, creating it when missing. False when
// it cannot be opened or another holder has it; `error` then tells why (the
// system's error number, 0 when there is none).
bool openExclusive(QFile &file, const QString &path, int *error = nullptr);

// Why reading or writing the partial file `path` failed, in words a user
// acts on: a full disk, a name too long, no permission name the folder.
// `error` is the system's error number (0: unknown), `described` the
// system's own text for it.
QString failureReason(int error, const QString &described, const QString &path);

} // namespace DownloadFile
