#pragma once

#include "app/core/EventLog.h"

#include <QTextEdit>

// A read-only mirror of an event log, each entry in its colour: the log
// panel, the board tab and the board window. Always plain text, whatever a
// peer put into a nickname or a line.
class TranscriptView : public QTextEdit
{
    Q_OBJECT
public:
    explicit TranscriptView(EventLog &log, QWidget *parent = nullptr);

    static QColor colourOf(LogColour colour);

protected:
    EventLog &eventLog() const { return m_log; }

private:
    void appendEntry(const EventLog::Entry &entry);
    void rebuild();

    EventLog &m_log;
    bool m_hasLines = false;
};
