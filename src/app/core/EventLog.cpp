/*
 * Keeps coloured entries in memory with running totals of lines and characters, and announces each
 * change by signal so that a view can follow. New entries are appended, announced and then trimmed
 * from the front; trimmed lines go to the spool if there is one. Replacing or clearing the text
 * empties the spool too, and saving writes the spool before the held entries, which keeps the
 * oldest first.
 */
#include "app/core/EventLog.h"

#include "app/core/TranscriptSpool.h"

#include <QIODevice>
#include <QRegularExpression>

EventLog::EventLog(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

EventLog::~EventLog() = default;

void EventLog::setLimits(Limits limits)
{
    m_limits = limits;
    keepWithinLimits();
}

void EventLog::setSpool(std::unique_ptr<TranscriptSpool> spool)
{
    m_spool = std::move(spool);
}

QString EventLog::stamp(const QTime &time)
{
    return QLatin1Char('[') + time.toString(QStringLiteral("hh:mm")) + QStringLiteral("] ");
}

QStringList EventLog::splitLines(const QString &text)
{
    // The pair comes first in the pattern, so that CR LF counts as one break and not two.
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
    m_lines += entry.lines.size();
    m_characters += charactersOf(entry);
    // Sent before trimming: a mirror must hold the new entry before it is told to drop old lines.
    Q_EMIT entryAppended(entry);
    keepWithinLimits();
}

qsizetype EventLog::charactersOf(const Entry &entry)
{
    qsizetype n = 0;
    for (const QString &line : entry.lines)
        n += line.size();
    return n;
}

void EventLog::keepWithinLimits()
{
    qsizetype lines = 0;
    // The newest entry stays even when it alone exceeds a limit.
    while (m_entries.size() > 1 && (m_lines > m_limits.lines || m_characters > m_limits.characters)) {
        const Entry oldest = m_entries.takeFirst();
        m_lines -= oldest.lines.size();
        m_characters -= charactersOf(oldest);
        lines += oldest.lines.size();
        if (m_spool)
            m_spool->take(oldest.lines);
    }
    // Lists keep their capacity; one that shrank a lot gives it back.
    if (lines > 0) {
        // With 5 entries left, memory is given back once the capacity exceeds 4 * (5 + 16) = 84.
        if (m_entries.capacity() > 4 * (m_entries.size() + 16))
            m_entries.squeeze();
        Q_EMIT dropped(lines);
    }
}

void EventLog::setText(const QString &text, LogColour colour)
{
    m_entries = {Entry{splitLines(text), colour}};
    m_lines = m_entries.constFirst().lines.size();
    m_characters = charactersOf(m_entries.constFirst());
    if (m_spool)
        m_spool->clear();
    Q_EMIT reset();
    keepWithinLimits();
}

void EventLog::clear()
{
    m_entries.clear();
    m_lines = 0;
    m_characters = 0;
    if (m_spool)
        m_spool->clear();
    Q_EMIT reset();
}

bool EventLog::writeText(QIODevice &out) const
{
    if (m_spool && !m_spool->writeTo(out))
        return false;
    const QByteArray held = plainText().toLocal8Bit();
    // A short write counts as failure.
    return out.write(held) == held.size();
}

QString EventLog::plainText() const
{
    QStringList all;
    for (const Entry &e : m_entries)
        all += e.lines;
    return all.join(QStringLiteral("\r\n"));
}
