/*
 * Gives the inherited transcript view its chat look and its own context menu. The three actions
 * are made and connected once in the constructor; each right click only puts them into a fresh
 * menu.
 */
#include "chat/ui/ChatTranscript.h"

#include "app/ui/ReadableColour.h"
#include "app/ui/SaveTextDialog.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

ChatTranscript::ChatTranscript(EventLog &log, const QColor &textColour, const QString &saveCaption, QWidget *parent)
    : TranscriptView(log, parent)
    , m_copy(new QAction(tr("Copy"), this))
    , m_selectAll(new QAction(tr("Select All"), this))
    , m_save(new QAction(saveCaption, this))
{
    setObjectName(QStringLiteral("m"));
    setFont(QFont(QStringLiteral("Courier New"), 10));
    setTabChangesFocus(true);
    QPalette pal = palette();
    // The wanted colour is passed through ReadableColour together with the box's background, so
    // the palette's Base has to be read before Text is set.
    pal.setColor(QPalette::Text, ReadableColour::on(textColour, pal.color(QPalette::Base)));
    setPalette(pal);
    connect(m_copy, &QAction::triggered, this, &QTextEdit::copy);
    connect(m_selectAll, &QAction::triggered, this, &QTextEdit::selectAll);
    connect(m_save, &QAction::triggered, this, &ChatTranscript::saveClick);
}

// The menu lives on the stack while exec() blocks; the actions belong to the transcript and
// outlive it. "Copy" is enabled or greyed here, just before the menu opens, by whether text is
// selected.
void ChatTranscript::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    m_copy->setEnabled(textCursor().hasSelection());
    menu.addAction(m_copy);
    menu.addAction(m_selectAll);
    menu.addSeparator();
    menu.addAction(m_save);
    menu.exec(event->globalPos());
}

void ChatTranscript::saveClick()
{
    // The dialog opens above the chat window, which stays in sight: a
    // window manager hides the dialogs of a minimized window with it.
    save_text_as(window(), log());
}
