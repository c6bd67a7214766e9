#pragma once

#include <QString>

// The names a download goes by on disk: the partial file "$$_" + size as 8
// upper-case hexadecimal digits + the owner's 10-character identifier + the
// file name, and the final name it gets when complete.
namespace DownloadNames {

constexpr int SizeAt = 3;    // characters 4-11
constexpr int SizeLength = 8;
constexpr int OwnerAt = 11;  // characters 12-21
constexpr int OwnerLength = 10;
constexpr int NameAt = 21;   // character 22 on

QString tempName(qint32 size, const QString &ownerId, const QString &fileName);
bool isTempName(const QString &name);
QString ownerOf(const QString &tempName);
QString fileNameOf(const QString &tempName);
// The 32-bit pattern of characters 4-11; 0 when they are not hexadecimal.
qint32 sizeOf(const QString &tempName);

// The part of a wire path after its last backslash: the file's name.
QString nameInPath(const QString &path);

// A name that peers gave us may only ever name a file inside the downloads
// folder: no separators, no "." or "..", nothing that breaks an ini line.
bool isSafeFileName(const QString &name);

// Folder + name, with the separators at the seam collapsed to one (the
// folder's own leading ones, of a network path, stay as they are).
QString localPath(const QString &folder, const QString &name);

// `name`, or "_" + name, "__" + name ... : the first that `folder` lacks.
QString freeName(const QString &folder, const QString &name);

} // namespace DownloadNames
