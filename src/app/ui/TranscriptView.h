#pragma once

#include "app/core/EventLog.h"

#include <QTextEdit>

// A read-only mirror of an event log (the log panel, a chat transcript, the
// board tab and window): each entry in its colour, always inserted as plain
// text, whatever a peer put into it; it holds what the log holds, no more.
class TranscriptView : public QTextEdit
{
    Q_OBJECT
public:
    explicit TranscriptView(EventLog &log, QWidget *parent = nullptr);

    static QColor colourOf(LogColour colour);
    EventLog &log() const { return m_log; }

private:
    void appendEntry(const EventLog::Entry &entry);
    void dropFirst(qsizetype lines);
    void rebuild();

    EventLog &m_log;
    bool m_hasLines = false;
};
