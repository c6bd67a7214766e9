#include "share/core/SharePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SharePath {

namespace {

QList<QByteArray> pieces(const QByteArray &wirePath)
{
    QByteArray unified = wirePath;
    unified.replace('/', '\\');
    return unified.split('\\');
}

bool isDriveSpec(const QString &path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter();
}

} // namespace

bool hasParentPiece(const QByteArray &wirePath)
{
    return pieces(wirePath).contains(QByteArray(".."));
}

bool isInside(const QString &canonicalPath, const QString &canonicalRoot)
{
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (canonicalPath.isEmpty() || canonicalRoot.isEmpty())
        return false;
    if (canonicalPath.compare(canonicalRoot, cs) == 0)
        return true;
    // A drive or file-system root already ends with its separator.
    const QString prefix = canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/');
    return canonicalPath.startsWith(prefix, cs);
}

Resolution resolve(const QString &root, const QByteArray &wirePath, Kind kind)
{
    if (hasParentPiece(wirePath))
        return {Verdict::Refused, {}, {}};
    const QString name = QFile::decodeName(wirePath);
    // A wire path is relative to the root; a local absolute path, a drive or
    // (on Windows) a stream name has no business in it.
    if (name.startsWith(QLatin1Char('/')) || isDriveSpec(name) || name.contains(QChar(0)))
        return {Verdict::Refused, {}, {}};
#ifdef Q_OS_WIN
    if (name.contains(QLatin1Char(':')))
        return {Verdict::Refused, {}, {}};
#endif

    // An empty root would make "\\" the file-system root, and a relative one
    // (the placeholder of a root never set) names no folder of the user's.
    const QString localRoot = QDir::fromNativeSeparators(root);
    if (localRoot.isEmpty() || QDir::isRelativePath(localRoot))
        return {Verdict::Missing, {}, {}};

    QStringList kept;
    for (const QByteArray &piece : pieces(wirePath))
        if (!piece.isEmpty())
            kept << QFile::decodeName(piece);
    QString local = localRoot;
    if (!local.endsWith(QLatin1Char('/')))
        local += QLatin1Char('/');
    local += kept.join(QLatin1Char('/'));

    const QFileInfo info(local);
    if (kind == Kind::Folder ? !info.isDir() : !info.isFile())
        return {Verdict::Missing, {}, {}};
    const QString canonicalRoot = QFileInfo(localRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return {Verdict::Missing, {}, {}};
    // Links are followed only as far as they stay inside the root.
    const QString canonical = info.canonicalFilePath();
    if (!isInside(canonical, canonicalRoot))
        return {Verdict::Refused, {}, {}};
    return {Verdict::Found, canonical, canonicalRoot};
}

} // namespace SharePath
