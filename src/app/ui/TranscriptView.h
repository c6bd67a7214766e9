#pragma once

#include "app/core/EventLog.h"

#include <QTextEdit>

// A read-only mirror of an event log (the log panel, a chat transcript, the
// board tab and window): each entry in its colour, always inserted as plain
// text, whatever a peer put into it; it holds what the log holds, no more.
// Each colour keeps its hue but is made light enough on a dark background
// (dark enough on a light one) to read, and follows a change of theme.
class TranscriptView : public QTextEdit
{
    Q_OBJECT
public:
    explicit TranscriptView(EventLog &log, QWidget *parent = nullptr);

    // The colour an entry kind was designed in.
    static QColor colourOf(LogColour colour);
    // The colour it is shown in on this view's background.
    QColor shownColour(LogColour colour) const;
    EventLog &log() const { return m_log; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void appendEntry(const EventLog::Entry &entry);
    void dropFirst(qsizetype lines);
    void rebuild();

    EventLog &m_log;
    bool m_hasLines = false;
    QColor m_colouredOn;
};
