#include "transfer/core/DownloadNames.h"

#include <QFileInfo>

namespace DownloadNames {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

} // namespace

QString tempName(qint32 size, const QString &ownerId, const QString &fileName)
{
    return QStringLiteral("$$_") + QStringLiteral("%1").arg(quint32(size), SizeLength, 16, QLatin1Char('0')).toUpper()
        + ownerId.left(OwnerLength) + fileName;
}

bool isTempName(const QString &name)
{
    return name.startsWith(QLatin1String("$$_"));
}

QString ownerOf(const QString &tempName)
{
    return tempName.mid(OwnerAt, OwnerLength);
}

QString fileNameOf(const QString &tempName)
{
    return tempName.mid(NameAt);
}

qint32 sizeOf(const QString &tempName)
{
    bool ok = false;
    const quint32 pattern = tempName.mid(SizeAt, SizeLength).toUInt(&ok, 16);
    return ok ? qint32(pattern) : 0;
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
