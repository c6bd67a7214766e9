#include "chat/ui/MessageWindows.h"

#include "app/core/CopyContext.h"
#include "chat/core/ExpressMessages.h"
#include "chat/ui/ExpressMessageWindow.h"
#include "chat/ui/UserInfoWindow.h"
#include "link/core/LinkHost.h"
#include "net/core/UsersTree.h"

#include <QTime>

MessageWindows::MessageWindows(const CopyContext &copy, ExpressMessages &express, LinkHost &linkHost,
                               const ImageList &images, QWidget *owner)
    : QObject(owner)
    , m_copy(copy)
    , m_express(express)
    , m_linkHost(linkHost)
    , m_images(images)
    , m_owner(owner)
{
    connect(&express, &ExpressMessages::expressMessageArrived, this,
            &MessageWindows::show_express_message);
    // A member's card comes over its NetWork link: the window asks nobody.
    connect(&linkHost, &LinkHost::infoCardArrived, this, [this](const QString &nickname, const QByteArray &card) {
        auto *window = new UserInfoWindow(m_copy, nickname, QString(), QString(), m_owner);
        window->showAnswered(card, LinkHost::CardFirstField);
        Q_EMIT windowOpened(window);
    });
}

void MessageWindows::show_express_message(const QString &nickname, const QString &text, quint64 senderNode)
{
    // Independent of the main window, with a taskbar button of its own.
    auto *window = new ExpressMessageWindow(m_images, nickname, text, QTime::currentTime());
    connect(window, &ExpressMessageWindow::replyRequested, this, [this, senderNode] { reply(senderNode); });
    // A second message does not hide the first: it opens a step lower and
    // to the right.
    if (m_lastExpress && m_lastExpress->isVisible())
        window->move(m_lastExpress->pos() + QPoint(CascadeStep, CascadeStep));
    m_lastExpress = window;
    window->show();
    Q_EMIT windowOpened(window);
}

void MessageWindows::reply(quint64 senderNode)
{
    UsersTree &users = m_copy.users();
    RecordTree::Node *sender = users.model().find(senderNode);
    if (!sender)
        return; // gone since the message came
    // A NetWork member is written to over its link, anyone else on its port.
    if (users.isListedUser(sender))
        m_express.send_express_message(senderNode);
    else
        m_linkHost.ExpressKKClick(sender);
}

void MessageWindows::infoAAClick(quint64 userNode)
{
    UsersTree &users = m_copy.users();
    const RecordTree::Node *user = users.model().find(userNode);
    if (!user || (user->parent != users.online() && user->parent != users.favourites()))
        return;
    auto *window = new UserInfoWindow(m_copy, user->text, user->rec.Address, user->rec.MachineId, m_owner);
    window->show();
    Q_EMIT windowOpened(window);
}
