#pragma once

#include <QFile>

// The partial file of a download, opened for writing by one worker only: a
// second worker (or copy) that asks for the same file is refused rather than
// writing into it at the same time.
namespace DownloadFile {

// Opens `path` for reading and writing, creating it when missing. False when
// it cannot be opened or another holder has it.
bool openExclusive(QFile &file, const QString &path);

} // namespace DownloadFile
