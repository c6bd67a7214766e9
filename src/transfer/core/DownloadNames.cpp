#include "transfer/core/DownloadNames.h"

#include "net/core/WireSize.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace DownloadNames {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isShortcut() || info.isJunction();
}

// The longest extension kept whole when a name is shortened.
constexpr int MaxKeptExtension = 16;

qsizetype utf8Size(QStringView text)
{
    return text.toUtf8().size();
}

// `name` within `room` bytes of UTF-8, as tempName says.
QString shortened(const QString &name, qsizetype room)
{
    if (utf8Size(name) <= room)
        return name;
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (utf8Size(extension) > MaxKeptExtension)
        extension.clear();
    const QString tail = QLatin1Char('~') + QString::fromLatin1(hash) + extension;
    QString head = name.left(name.size() - extension.size());
    const qsizetype headRoom = room - utf8Size(tail);
    while (!head.isEmpty() && utf8Size(head) > headRoom) {
        head.chop(1);
        if (!head.isEmpty() && head.back().isHighSurrogate())
            head.chop(1); // never half a character
    }
    return head + tail;
}

} // namespace

QString tempName(qint64 size, const QString &ownerId, const QString &fileName)
{
    if (const QString folder = folderOf(fileName); !folder.isEmpty())
        return inFolder(folder, tempName(size, ownerId, leafOf(fileName)));
    const bool isLong = quint64(size) > quint64(WireSize::PlainMax);
    const QString prefix = (isLong ? QStringLiteral("$$=") : QStringLiteral("$$_"))
        + QStringLiteral("%1").arg(quint64(size), isLong ? LongSizeLength : SizeLength, 16, QLatin1Char('0')).toUpper()
        + ownerId.left(OwnerLength);
    return prefix + shortened(fileName, MaxNameBytes - utf8Size(prefix));
}

bool isTempName(const QString &name)
{
    const QString leaf = leafOf(name);
    return leaf.startsWith(QLatin1String("$$_")) || leaf.startsWith(QLatin1String("$$="));
}

namespace {

int sizeLengthOf(const QString &leaf)
{
    return leaf.startsWith(QLatin1String("$$=")) ? LongSizeLength : SizeLength;
}

} // namespace

QString ownerOf(const QString &tempName)
{
    const QString leaf = leafOf(tempName);
    return leaf.mid(SizeAt + sizeLengthOf(leaf), OwnerLength);
}

QString fileNameOf(const QString &tempName)
{
    const QString leaf = leafOf(tempName);
    return inFolder(folderOf(tempName), leaf.mid(SizeAt + sizeLengthOf(leaf) + OwnerLength));
}

QString fileNameFor(const QString &tempName, const QString &remotePath)
{
    QString name = nameInPath(remotePath);
    if (name.endsWith(QLatin1Char('*')))
        name.chop(1); // a private file's mark
    const QString folder = folderOf(tempName);
    const QString leaf = leafOf(tempName);
    const qint64 size = sizeOf(leaf);
    const QString owner = ownerOf(leaf);
    // As many underscores as the name was given to stay apart from another.
    for (int underscores = 0; underscores <= MaxUnderscores && !name.isEmpty(); ++underscores) {
        const QString candidate = QString(underscores, QLatin1Char('_')) + name;
        if (DownloadNames::tempName(size, owner, candidate) == leaf)
            return inFolder(folder, candidate);
    }
    return fileNameOf(tempName);
}

qint64 sizeOf(const QString &tempName)
{
    const QString leaf = leafOf(tempName);
    bool ok = false;
    const qint64 size = leaf.mid(SizeAt, sizeLengthOf(leaf)).toLongLong(&ok, 16);
    return ok && size >= 0 ? size : 0;
}

QString nameInPath(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

bool isSafeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (isSeparator(c) || c == QChar(0) || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
#ifdef Q_OS_WIN
        if (c == QLatin1Char(':'))
            return false; // a drive or an alternate stream
#endif
    }
    return true;
}

bool isSafeRelativeName(const QString &name)
{
    if (name.toUtf8().size() > MaxRelativeBytes)
        return false;
    const QStringList pieces = name.split(QLatin1Char('/'));
    if (pieces.size() > MaxFolderDepth + 1)
        return false;
    for (const QString &piece : pieces)
        if (!isSafeFileName(piece))
            return false;
    return true;
}

QString folderOf(const QString &name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : name.left(slash);
}

QString leafOf(const QString &name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

QString inFolder(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

bool makeFolder(const QString &base, const QString &folder, QString *why)
{
    QString ignored;
    QString &reason = why ? *why : ignored;
    if (folder.isEmpty())
        return true;
    if (!isSafeRelativeName(folder)) {
        reason = QStringLiteral("the folder name %1 is not one to save under").arg(folder);
        return false;
    }
    QString path = base;
    for (const QString &piece : folder.split(QLatin1Char('/'))) {
        path = localPath(path, piece);
        if (!QFileInfo::exists(path) && !isLink(QFileInfo(path)))
            QDir().mkdir(path); // whether it worked, or another made it meanwhile, is judged below
        const QFileInfo info(path);
        // A link is refused even when it leads to a folder: it could lead out of the downloads folder.
        if (isLink(info)) {
            reason = QStringLiteral("%1 is a link").arg(QDir::toNativeSeparators(path));
            return false;
        }
        if (!info.isDir()) {
            reason = info.exists() ? QStringLiteral("%1 is a file, not a folder").arg(QDir::toNativeSeparators(path))
                                   : QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(path));
            return false;
        }
    }
    return true;
}

QString localPath(const QString &folder, const QString &name)
{
    QString base = folder;
    // Keep one separator at the seam; a folder that is nothing but
    // separators (the root) keeps its first.
    while (base.size() > 1 && isSeparator(base.back()) && isSeparator(base.at(base.size() - 2)))
        base.chop(1);
    if (!base.isEmpty() && !isSeparator(base.back()))
        base += QLatin1Char('/');
    return base + name;
}

QString freeName(const QString &folder, const QString &name)
{
    QString candidate = name;
    // A dangling link counts as taken: a rename would replace it.
    auto taken = [&](const QString &n) {
        const QFileInfo info(localPath(folder, n));
        return info.exists() || info.isSymLink();
    };
    while (taken(candidate))
        candidate.prepend(QLatin1Char('_'));
    return candidate;
}

} // namespace DownloadNames
