#include "transfer/core/DownloadNames.h"

#include "net/core/WireSize.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace DownloadNames {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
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
    const bool isLong = quint64(size) > quint64(WireSize::PlainMax);
    const QString prefix = (isLong ? QStringLiteral("$$=") : QStringLiteral("$$_"))
        + QStringLiteral("%1").arg(quint64(size), isLong ? LongSizeLength : SizeLength, 16, QLatin1Char('0')).toUpper()
        + ownerId.left(OwnerLength);
    return prefix + shortened(fileName, MaxNameBytes - utf8Size(prefix));
}

bool isTempName(const QString &name)
{
    return name.startsWith(QLatin1String("$$_")) || name.startsWith(QLatin1String("$$="));
}

namespace {

int sizeLengthOf(const QString &tempName)
{
    return tempName.startsWith(QLatin1String("$$=")) ? LongSizeLength : SizeLength;
}

} // namespace

QString ownerOf(const QString &tempName)
{
    return tempName.mid(SizeAt + sizeLengthOf(tempName), OwnerLength);
}

QString fileNameOf(const QString &tempName)
{
    return tempName.mid(SizeAt + sizeLengthOf(tempName) + OwnerLength);
}

QString fileNameFor(const QString &tempName, const QString &remotePath)
{
    QString name = nameInPath(remotePath);
    if (name.endsWith(QLatin1Char('*')))
        name.chop(1); // a private file's mark
    const qint64 size = sizeOf(tempName);
    const QString owner = ownerOf(tempName);
    // As many underscores as the name was given to stay apart from another.
    for (int underscores = 0; underscores <= MaxUnderscores && !name.isEmpty(); ++underscores) {
        const QString candidate = QString(underscores, QLatin1Char('_')) + name;
        if (DownloadNames::tempName(size, owner, candidate) == tempName)
            return candidate;
    }
    return fileNameOf(tempName);
}

qint64 sizeOf(const QString &tempName)
{
    bool ok = false;
    const qint64 size = tempName.mid(SizeAt, sizeLengthOf(tempName)).toLongLong(&ok, 16);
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
