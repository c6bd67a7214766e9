#pragma once

#include <QObject>

class BoardClient;
class BoardHost;
class ChatHost;
class DesktopNotifier;
class Downloads;
class ExpressMessages;

// What is worth a desktop notification, each in its group: an express
// message (one group per sender), a chat call, a line on a board the user
// is in (one group per board), a download that completed or failed.
class EventNotifications : public QObject
{
    Q_OBJECT
public:
    EventNotifications(DesktopNotifier &notifier, ExpressMessages &express, ChatHost &chat, BoardHost &board,
                       Downloads &downloads, QObject *parent = nullptr);

    // A board window the user opened: its lines count too.
    void watchBoard(BoardClient &client);

private:
    DesktopNotifier &m_notifier;
};
