#include "chat/core/ChatText.h"

#include "app/core/Transcript.h"

namespace ChatText {

QByteArray greeting(const QByteArray &machineId)
{
    return GreetingTag + ("<" + machineId + ">");
}

QByteArray line(const QString &nickname, const QString &text)
{
    QString wire = text;
    wire.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return nickname.toLocal8Bit() + " :\r\n" + wire.toLocal8Bit();
}

QByteArray awayAnswer(const QString &nickname)
{
    return "!!! message sent, the user (" + nickname.toLocal8Bit() + ") is AWAY";
}

Read cut(const QByteArray &read)
{
    if (!read.startsWith(GreetingTag))
        return Read{false, {}, read};
    return Read{true, read.mid(6, 10), read.mid(GreetingSize)};
}

QString shown(const QByteArray &read)
{
    return QString::fromLocal8Bit(read.left(MaxText));
}

QString dated(const QDateTime &when, const QLocale &locale)
{
    return QLatin1Char('[') + Transcript::longDate(when.date(), locale) + QStringLiteral(" - ") + when.time().toString(QStringLiteral("hh:mm")) + QStringLiteral("] ");
}

} // namespace ChatText
