#include "app/core/Transcript.h"

#include "app/core/PrivateFiles.h"

#include <QFile>

namespace Transcript {

namespace {
const QString Rule = QString(51, QLatin1Char('-'));
}

QString longDate(const QDate &d, const QLocale &locale)
{
    return locale.dayName(d.dayOfWeek(), QLocale::LongFormat) + QLatin1Char(' ')
        + QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0')) + QLatin1Char(' ')
        + locale.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(d.year());
}

QByteArray record(const QString &header, const QString &body, const QDateTime &when,
                  const QLocale &locale)
{
    const QString dated = longDate(when.date(), locale) + QStringLiteral("  -  ")
        + when.time().toString(QStringLiteral("hh:mm")) + QLatin1Char(' ');
    const QString text = QStringLiteral("\r\n\r\n") + Rule + QStringLiteral("\r\n") + header + dated
        + QStringLiteral("\r\n") + Rule + QStringLiteral("\r\n") + body + QStringLiteral("\r\n");
    return text.toLocal8Bit();
}

bool append(const QString &path, const QString &header, const QString &body,
            const QDateTime &when, const QLocale &locale)
{
    QFile file(path);
    // Conversations and the log are the owner's, like every file of the profile.
    if (!PrivateFiles::open(file, QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = record(header, body, when, locale);
    return file.write(bytes) == bytes.size() && file.flush();
}

void touch(const QString &path)
{
    if (QFile::exists(path))
        return;
    QFile file(path);
    PrivateFiles::open(file, QIODevice::WriteOnly | QIODevice::Append);
}

} // namespace Transcript
