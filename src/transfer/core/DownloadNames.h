#pragma once

#include <QString>

// The names a download goes by on disk: the partial file "$$_" + size as 8
// upper-case hexadecimal digits + the owner's 10-character identifier + the
// file name, and the final name it gets when complete. A file of 4 GiB or
// more, which eight digits cannot tell, is "$$=" + sixteen digits + the same.
//
// A file of a folder download is saved in folders below the downloads
// folder: its row's name, its partial file's and its resume record's are the
// relative folder, "/", and the plain name ("Album/CD1/01.flac",
// "Album/CD1/$$_...01.flac"); the partial lies beside the file it becomes.
// Every function here takes such a relative name too and reads its last
// piece; a plain name is the same as before.
namespace DownloadNames {

// The longest name, in bytes of UTF-8, that the common file systems take.
constexpr int MaxNameBytes = 255;
// At most this many underscores go in front of a name to keep two files of
// one owner, name and size apart.
constexpr int MaxUnderscores = 63;

constexpr int SizeAt = 3;    // characters 4-11 (4-19 in the long form)
constexpr int SizeLength = 8;
constexpr int LongSizeLength = 16;
constexpr int OwnerLength = 10;
// A relative name has at most this many folders, and this many bytes of
// UTF-8 (it travels as the name of a reversed delivery, whose announcement
// is bounded).
constexpr int MaxFolderDepth = 32;
constexpr int MaxRelativeBytes = 2048;

// A name too long to fit behind the prefix keeps its head and extension,
// with "~" and eight hexadecimal digits of its hash between: the same name
// always gives the same partial, two names that share a head do not.
QString tempName(qint64 size, const QString &ownerId, const QString &fileName);
bool isTempName(const QString &name);
QString ownerOf(const QString &tempName);
// The name as the partial's own name holds it: shortened when it was long.
QString fileNameOf(const QString &tempName);
// The whole name of the file that `tempName` was made for, the one asked for
// as `remotePath` (perhaps with underscores in front, taken to keep apart
// two files of one name): from the remote path when the partial's name was
// shortened, else as the partial's name holds it.
QString fileNameFor(const QString &tempName, const QString &remotePath);
// The size the name holds; 0 when its digits are not hexadecimal.
qint64 sizeOf(const QString &tempName);

// The part of a wire path after its last backslash: the file's name.
QString nameInPath(const QString &path);

// A name that peers gave us may only ever name a file inside the downloads
// folder: no separators, no "." or "..", nothing that breaks an ini line.
bool isSafeFileName(const QString &name);
// A plain name, or folders and a name joined by "/", each piece a safe
// name, within the bounds above.
bool isSafeRelativeName(const QString &name);

// The folders of a relative name ("" for a plain one), and its last piece.
QString folderOf(const QString &name);
QString leafOf(const QString &name);
// `name` in the relative folder `folder` (none: `name` itself).
QString inFolder(const QString &folder, const QString &name);

// Makes the relative folder `folder` below `base`, piece by piece, and says
// whether each piece is a real folder now: a piece that is a link (which
// could lead anywhere) or a file is refused, with the reason in `why`.
bool makeFolder(const QString &base, const QString &folder, QString *why = nullptr);

// Folder + name, with the separators at the seam collapsed to one (the
// folder's own leading ones, of a network path, stay as they are).
QString localPath(const QString &folder, const QString &name);

// `name`, or "_" + name, "__" + name ... : the first that `folder` lacks.
QString freeName(const QString &folder, const QString &name);

} // namespace DownloadNames
