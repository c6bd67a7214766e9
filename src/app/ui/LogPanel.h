#pragma once

#include "app/core/EventLog.h"

#include <QTextEdit>

// The coloured log panel: a read-only mirror of the event log, always plain
// text, whatever a peer put into a nickname or message.
class LogPanel : public QTextEdit
{
    Q_OBJECT
public:
    explicit LogPanel(EventLog &log, QWidget *parent = nullptr);

    static QColor colourOf(LogColour colour);
    // The context menu's own actions, for the window to wire.
    QAction *saveAction() const { return m_save; }
    QAction *hideAction() const { return m_hide; }
    QAction *settingsAction() const { return m_settings; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void appendEntry(const EventLog::Entry &entry);
    void rebuild();

    EventLog &m_log;
    QAction *m_save;
    QAction *m_hide;
    QAction *m_copy;
    QAction *m_clear;
    QAction *m_settings;
    bool m_hasLines = false;
};
