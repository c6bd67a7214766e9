#pragma once

#include "app/ui/TranscriptView.h"

class QAction;

// The transcript box of a chat window: "Courier New" 10 points, with the
// menu "Copy", "Select All" and the save command, whose caption differs
// between the windows; its dialog opens above the window.
class ChatTranscript : public TranscriptView
{
    Q_OBJECT
public:
    ChatTranscript(EventLog &log, const QColor &textColour, const QString &saveCaption, QWidget *parent = nullptr);

    QAction *saveAction() const { return m_save; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void saveClick();

    QAction *m_copy;
    QAction *m_selectAll;
    QAction *m_save;
};
