#pragma once

#include <QByteArray>
#include <QString>

// Maps a path as peers write it (backslashes, relative to a shared root) to a
// local path, and refuses every path that could lead out of the root.
namespace SharePath {

enum class Verdict {
    Found,   // inside the root and of the kind asked for
    Missing, // no such folder or file, or the root itself is not set
    Refused, // a ".." piece, an absolute or drive path, or a link out of the root
};

enum class Kind { Folder, File };

struct Resolution {
    Verdict verdict = Verdict::Missing;
    QString localPath;     // canonical, when found
    QString canonicalRoot; // the root with every link resolved, when found
};

// True when the path, split at backslashes and at forward slashes, has a ".." piece.
bool hasParentPiece(const QByteArray &wirePath);

// `root` is a local folder that ends with a separator. The wire path is
// decoded as a file name; its pieces are joined below the root whatever
// separators surround them, so "\\music" and "\\music\\" name one folder.
Resolution resolve(const QString &root, const QByteArray &wirePath, Kind kind = Kind::Folder);

// True when `canonicalPath` is `canonicalRoot` or lies below it.
bool isInside(const QString &canonicalPath, const QString &canonicalRoot);

} // namespace SharePath
