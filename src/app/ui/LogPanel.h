#pragma once

#include "app/ui/TranscriptView.h"

// The coloured log panel: the event log in white Tahoma on dark blue, with
// its context menu.
class LogPanel : public TranscriptView
{
    Q_OBJECT
public:
    explicit LogPanel(EventLog &log, QWidget *parent = nullptr);

    // The context menu's own actions, for the window to wire.
    QAction *saveAction() const { return m_save; }
    QAction *hideAction() const { return m_hide; }
    QAction *settingsAction() const { return m_settings; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QAction *m_save;
    QAction *m_hide;
    QAction *m_copy;
    QAction *m_clear;
    QAction *m_settings;
};
