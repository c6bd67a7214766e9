#pragma once

#include "app/core/CopyState.h"
#include "app/ui/SettingsWindow.h"

#include <QMainWindow>

class BoardTab;
class DesktopNotifier;
class EventNotifications;
class HelpWindow;
class ReportView;
class ChatWindows;
class DialogPrompts;
class ImageList;
class LogPanel;
class MessageWindows;
class Node;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class UsersPanel;

// The main window: it lays out the subsystems' widgets, carries the menus and
// the tray icon, and turns the user's commands into calls on the node.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(Node &node, const ImageList &images, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The first showing: banner, files, Quick Start on a first run.
    void FormShow();
    // "Exit": ends the program even when closing would hide it in the tray.
    void Exit2Click();
    void goClick();

    QAction *startAction() const { return m_startAction; }
    QToolButton *startButton() const { return m_goco; }
    LogPanel *logPanel() const { return m_log; }
    QTabWidget *tabs() const { return m_tabs; }
    BoardTab *boardTab() const { return m_boardTab; }
    UsersPanel *usersPanel() const { return m_usersPanel; }
    HelpWindow *helpWindow() const { return m_help; }
    // The user guide, at the heading `section` names or at its start.
    void showHelp(const QString &section = QString());
    // What the settings window's "Save && Exit" calls to start or stop the board.
    SettingsWindow::BoardHooks boardHooks();
    // The users-menu "Enter": the board client window of the selected user.
    void EntrClick(quint64 userNode);

Q_SIGNALS:
    void settingsRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenus();
    void buildTray();
    QWidget *buildTopBar();
    void buildStatusBar();
    void FormClose();
    void taskyClick();
    void ShowLog1Click();
    void svlogClick();
    void openFile(const QString &path);
    void showAbout();
    void showQuickStart();
    // At the place and size of the last run, or the first time as wide as
    // the lists need, centred on the screen.
    void placeWindow(QSplitter *split, const QList<ReportView *> &lists);
    void reflectStartState(CopyState::StartState state);
    void flashNewUser(const QString &nickname);
    void usersCommand(int item, quint64 nodeId);

    Node &m_node;
    const ImageList &m_images;
    DialogPrompts *m_prompts;
    QToolButton *m_goco;
    QTabWidget *m_tabs;
    BoardTab *m_boardTab = nullptr;
    LogPanel *m_log;
    QWidget *m_logPanel;
    QLabel *m_stu1;
    QLabel *m_stico;
    QCheckBox *m_away;
    UsersPanel *m_usersPanel;
    MessageWindows *m_messageWindows;
    ChatWindows *m_chatWindows;
    QAction *m_startAction;
    QAction *m_saveLogAction;
    QAction *m_openDownloadsAction;
    QAction *m_showLogAction;
    QSystemTrayIcon *m_tray = nullptr;
    QAction *m_trayHide = nullptr;
    QTimer *m_animBar;
    DesktopNotifier *m_notifier = nullptr;
    EventNotifications *m_events = nullptr;
    HelpWindow *m_help = nullptr;
    bool m_exitRequested = false;
    bool m_closed = false;
};
