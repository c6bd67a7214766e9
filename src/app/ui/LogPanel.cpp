#include "app/ui/LogPanel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPalette>

LogPanel::LogPanel(EventLog &log, QWidget *parent)
    : TranscriptView(log, parent)
{
    // Tab leaves the panel: it is read only, and a keyboard must get out.
    setTabChangesFocus(true);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(23, 64, 85));
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);
    setMinimumHeight(60);

    m_save = new QAction(tr("Save Log"), this);
    m_hide = new QAction(tr("Hide Log"), this);
    m_copy = new QAction(tr("Copy"), this);
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_clear = new QAction(tr("Clear Log"), this);
    m_clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_settings = new QAction(tr("Settings ..."), this);
    for (QAction *a : {m_copy, m_clear}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        addAction(a);
    }
    connect(m_copy, &QAction::triggered, this, &QTextEdit::copy);
    connect(m_clear, &QAction::triggered, &log, &EventLog::clear);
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
