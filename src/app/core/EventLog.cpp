#include "app/core/EventLog.h"

#include <QRegularExpression>

EventLog::EventLog(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

QString EventLog::stamp(const QTime &time)
{
    return QLatin1Char('[') + time.toString(QStringLiteral("hh:mm")) + QStringLiteral("] ");
}

QStringList EventLog::splitLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    // A trailing line break ends the last line; it opens no new one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void EventLog::log_line(const QString &text, LogColour colour, bool stamped)
{
    const QString full = stamped ? stamp(m_clock().time()) + text : text;
    Entry entry{splitLines(full), colour};
    m_entries.append(entry);
    Q_EMIT entryAppended(entry);
}

void EventLog::setText(const QString &text, LogColour colour)
{
    m_entries = {Entry{splitLines(text), colour}};
    Q_EMIT reset();
}

void EventLog::clear()
{
    m_entries.clear();
    Q_EMIT reset();
}

QString EventLog::plainText() const
{
    QStringList all;
    for (const Entry &e : m_entries)
        all += e.lines;
    return all.join(QStringLiteral("\r\n"));
}
