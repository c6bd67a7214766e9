#include "chat/ui/ChatWindows.h"

#include "app/core/CopyContext.h"
#include "chat/core/ChatHost.h"
#include "chat/ui/ChatClientWindow.h"
#include "chat/ui/ChatHostWindow.h"
#include "link/core/LinkMember.h"
#include "net/core/UsersTree.h"

ChatWindows::ChatWindows(const CopyContext &copy, ChatHost &host, LinkMember &linkMember, const ImageList &images,
                         QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_images(images)
    , m_host(new ChatHostWindow(host, images))
{
    // A public user we are linked to asks over the link to be called.
    connect(&linkMember, &LinkMember::chatCallRequested, this, [this](quint64 userNode) {
        if (const RecordTree::Node *user = m_copy.users().model().find(userNode))
            openCall(user->text, user->rec.Address, true);
    });
}

ChatWindows::~ChatWindows()
{
    // The windows are top-level and independent of the main window, yet they
    // speak for this copy: they go with it.
    for (const QPointer<ChatClientWindow> &call : std::as_const(m_calls))
        delete call.data();
    delete m_host;
}

void ChatWindows::ChatAAClick(quint64 userNode)
{
    UsersTree &users = m_copy.users();
    const RecordTree::Node *user = users.model().find(userNode);
    if (!user || (user->parent != users.online() && user->parent != users.favourites()))
        return;
    openCall(user->text, user->rec.Address, false);
}

ChatClientWindow *ChatWindows::openCall(const QString &nickname, const QString &address, bool calledBack)
{
    m_calls.removeAll(nullptr);
    auto *window = new ChatClientWindow(m_copy, m_images, nickname, address, calledBack);
    m_calls.append(window);
    window->show();
    return window;
}
