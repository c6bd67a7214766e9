/*
 * Turns the signals of messages, chat, boards and downloads into calls of DesktopNotifier::notify.
 * The constructor connects the fixed sources, and watchBoard adds one board client at a time. The
 * first argument is the group key: events with equal keys share a notification, and the prefixes
 * keep a peer's chat call apart from the same peer's message.
 */
#include "app/ui/EventNotifications.h"

#include "app/ui/DesktopNotifier.h"
#include "board/core/BoardClient.h"
#include "board/core/BoardHost.h"
#include "chat/core/ChatHost.h"
#include "chat/core/ExpressMessages.h"
#include "transfer/core/Downloads.h"

EventNotifications::EventNotifications(DesktopNotifier &notifier, ExpressMessages &express, ChatHost &chat,
                                       BoardHost &board, Downloads &downloads, QObject *parent)
    : QObject(parent)
    , m_notifier(notifier)
{
    connect(&express, &ExpressMessages::expressMessageArrived, this,
            [this](const QString &nickname, const QString &text) {
                // Three quick messages from one peer show the first at once and, when the hold
                // ends, "2 new" with the last text.
                m_notifier.notify(QStringLiteral("express:") + nickname, tr("Express message from %1").arg(nickname),
                                  text);
            });
    connect(&chat, &ChatHost::callerGreeted, this, [this](PeerSocket *, const QString &caller) {
        m_notifier.notify(QStringLiteral("chat:") + caller, tr("Chat call from %1").arg(caller),
                          tr("%1 calls you to chat").arg(caller));
    });
    connect(&board, &BoardHost::lineArrived, this, [this](const QString &line) {
        m_notifier.notify(QStringLiteral("board:"), tr("Your Local Board"), line);
    });
    connect(&downloads, &Downloads::downloadSettled, this, [this](const QString &fileName, bool completed) {
        m_notifier.notify(QStringLiteral("download:") + fileName,
                          completed ? tr("Download completed") : tr("Download failed"), fileName);
    });
}

// To be called once per client, since a second connection would count each line twice.
void EventNotifications::watchBoard(BoardClient &client)
{
    // Copied now, so that the lambda needs no reference to the client.
    const QString owner = client.owner();
    connect(&client, &BoardClient::lineArrived, this, [this, owner](const QString &line) {
        m_notifier.notify(QStringLiteral("board:") + owner, tr("%1's Board").arg(owner), line);
    });
}
