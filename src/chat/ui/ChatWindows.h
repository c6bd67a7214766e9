#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class ChatClientWindow;
class ChatHostWindow;
class ChatHost;
class CopyContext;
class ImageList;
class LinkMember;

// The chat windows of one copy: the host window, made at start and hidden
// until someone calls, and a client window for each call the user makes.
class ChatWindows : public QObject
{
    Q_OBJECT
public:
    ChatWindows(const CopyContext &copy, ChatHost &host, LinkMember &linkMember, const ImageList &images,
                QObject *parent = nullptr);
    ~ChatWindows() override;

    ChatHostWindow *hostWindow() const { return m_host; }

    // The users-menu "Chat" item: only for on-line and favourite users.
    void ChatAAClick(quint64 userNode);
    // A call in a window of its own; `calledBack` when the other side asked
    // for it over the NetWork link.
    ChatClientWindow *openCall(const QString &nickname, const QString &address, bool calledBack);

private:
    const CopyContext &m_copy;
    const ImageList &m_images;
    ChatHostWindow *m_host;
    QList<QPointer<ChatClientWindow>> m_calls;
};
