#pragma once

#include "app/core/EventLog.h"
#include "chat/core/ChatText.h"

#include <QStringList>

// What the chat tests read in a transcript.

// The entries of one colour, each as its lines joined by "|".
inline QStringList entries(const EventLog &log, LogColour colour)
{
    QStringList found;
    for (const EventLog::Entry &e : log.entries())
        if (e.colour == colour)
            found << e.lines.join(QLatin1Char('|'));
    return found;
}

// No line holds more than one read's cut and its "[hh:mm] " stamp.
inline bool linesAreCut(const EventLog &log)
{
    for (const EventLog::Entry &e : log.entries())
        for (const QString &line : e.lines)
            if (line.size() > ChatText::MaxText + 8)
                return false;
    return true;
}
