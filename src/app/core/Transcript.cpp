/*
 * Formats dated records and appends them to text files. Both ways of making a record share
 * recordHead: record joins it to a body held in memory, while append writes it to the file and
 * lets the EventLog write its own body after it. appendChat is append with the chat's path and
 * header.
 */
#include "app/core/Transcript.h"

#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/PrivateFiles.h"

#include <QFile>

namespace Transcript {

namespace {
const QString Rule = QString(51, QLatin1Char('-'));
}

QString longDate(const QDate &d, const QLocale &locale)
{
    // The day is padded to two digits with a zero, so the 5th gives "05".
    return locale.dayName(d.dayOfWeek(), QLocale::LongFormat) + QLatin1Char(' ')
        + QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0')) + QLatin1Char(' ')
        + locale.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(d.year());
}

QByteArray recordHead(const QString &header, const QDateTime &when, const QLocale &locale)
{
    const QString dated = longDate(when.date(), locale) + QStringLiteral("  -  ")
        + when.time().toString(QStringLiteral("hh:mm")) + QLatin1Char(' ');
    const QString text = QStringLiteral("\r\n\r\n") + Rule + QStringLiteral("\r\n") + header + dated
        + QStringLiteral("\r\n") + Rule + QStringLiteral("\r\n");
    // Encoded in the system's local 8-bit encoding, as the body is in record.
    return text.toLocal8Bit();
}

QByteArray record(const QString &header, const QString &body, const QDateTime &when,
                  const QLocale &locale)
{
    return recordHead(header, when, locale) + body.toLocal8Bit() + "\r\n";
}

bool append(const QString &path, const QString &header, const EventLog &body,
            const QDateTime &when, const QLocale &locale)
{
    QFile file(path);
    // Conversations and the log are the owner's, like every file of the profile.
    if (!PrivateFiles::open(file, QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The body goes from the spool and memory straight to the file, never
    // gathered whole in memory.
    const QByteArray head = recordHead(header, when, locale);
    // The order of the operands is the order in the file, and the first failure stops the rest.
    // The flush makes an error in buffered data count as well. A failure midway can leave part of
    // a record behind.
    return file.write(head) == head.size() && body.writeText(file) && file.write("\r\n", 2) == 2
        && file.flush();
}

void touch(const QString &path)
{
    if (QFile::exists(path))
        return;
    // Append mode keeps the content of a file that appears after the check above.
    QFile file(path);
    PrivateFiles::open(file, QIODevice::WriteOnly | QIODevice::Append);
}

bool appendChat(const NodeConfig &config, const EventLog &chat)
{
    return append(config.chatPath(), QLatin1String(ChatHeader), chat);
}

} // namespace Transcript
