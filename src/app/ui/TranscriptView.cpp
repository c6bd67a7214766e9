#include "app/ui/TranscriptView.h"

#include "app/ui/ReadableColour.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>

TranscriptView::TranscriptView(EventLog &log, QWidget *parent)
    : QTextEdit(parent)
    , m_log(log)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(&m_log, &EventLog::entryAppended, this, &TranscriptView::appendEntry);
    connect(&m_log, &EventLog::dropped, this, &TranscriptView::dropFirst);
    connect(&m_log, &EventLog::reset, this, &TranscriptView::rebuild);
    rebuild();
}

QColor TranscriptView::colourOf(LogColour colour)
{
    switch (colour) {
    case LogColour::Lime: return QColor(0, 255, 0);
    case LogColour::Silver: return QColor(192, 192, 192);
    case LogColour::White: return QColor(255, 255, 255);
    case LogColour::InfoBk: return QToolTip::palette().color(QPalette::ToolTipBase);
    case LogColour::Beige: return QColor(213, 204, 191);
    case LogColour::Aqua: return QColor(0, 255, 255);
    case LogColour::Black: return QColor(0, 0, 0);
    case LogColour::Green: return QColor(0, 128, 0);
    case LogColour::Blue: return QColor(0, 0, 255);
    case LogColour::Navy: return QColor(0, 0, 128);
    case LogColour::Olive: return QColor(128, 128, 0);
    case LogColour::Red: return QColor(255, 0, 0);
    case LogColour::Ochre: return QColor(157, 121, 13);
    case LogColour::Maroon: return QColor(128, 0, 0);
    }
    return Qt::white;
}

QColor TranscriptView::shownColour(LogColour colour) const
{
    return ReadableColour::on(colourOf(colour), palette().color(QPalette::Base));
}

void TranscriptView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // A theme changed light to dark or back: every line is coloured anew.
    if (event->type() == QEvent::PaletteChange && palette().color(QPalette::Base) != m_colouredOn)
        rebuild();
}

void TranscriptView::appendEntry(const EventLog::Entry &entry)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(shownColour(entry.colour));
    // Each entry starts a new last line; inserted as plain text, never markup.
    for (qsizetype i = 0; i < entry.lines.size(); ++i) {
        if (m_hasLines)
            cursor.insertBlock();
        m_hasLines = true;
        cursor.insertText(entry.lines.at(i), format);
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TranscriptView::dropFirst(qsizetype lines)
{
    // The document holds one block per line of the log: it lets go of the
    // same oldest lines, so that it stays as bounded as the log.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(lines)))
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TranscriptView::rebuild()
{
    QTextEdit::clear();
    m_hasLines = false;
    m_colouredOn = palette().color(QPalette::Base);
    for (const EventLog::Entry &entry : m_log.entries())
        appendEntry(entry);
}
