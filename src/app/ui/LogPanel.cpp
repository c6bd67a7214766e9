#include "app/ui/LogPanel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>

LogPanel::LogPanel(EventLog &log, QWidget *parent)
    : QTextEdit(parent)
    , m_log(log)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(23, 64, 85));
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);
    setMinimumHeight(60);

    m_save = new QAction(QStringLiteral("Save Log"), this);
    m_hide = new QAction(QStringLiteral("Hide Log"), this);
    m_copy = new QAction(QStringLiteral("Copy"), this);
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_clear = new QAction(QStringLiteral("Clear Log"), this);
    m_clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_settings = new QAction(QStringLiteral("Settings ..."), this);
    for (QAction *a : {m_copy, m_clear}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        addAction(a);
    }
    connect(m_copy, &QAction::triggered, this, &QTextEdit::copy);
    connect(m_clear, &QAction::triggered, &m_log, &EventLog::clear);

    connect(&m_log, &EventLog::entryAppended, this, &LogPanel::appendEntry);
    connect(&m_log, &EventLog::reset, this, &LogPanel::rebuild);
    rebuild();
}

QColor LogPanel::colourOf(LogColour colour)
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
    }
    return Qt::white;
}

void LogPanel::appendEntry(const EventLog::Entry &entry)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colourOf(entry.colour));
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

void LogPanel::rebuild()
{
    QTextEdit::clear();
    m_hasLines = false;
    for (const EventLog::Entry &entry : m_log.entries())
        appendEntry(entry);
}

void LogPanel::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(m_save);
    menu.addAction(m_hide);
    menu.addSeparator();
    m_copy->setEnabled(textCursor().hasSelection());
    menu.addAction(m_copy);
    menu.addAction(m_clear);
    menu.addSeparator();
    menu.addAction(m_settings);
    menu.exec(event->globalPos());
}
