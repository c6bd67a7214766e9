#pragma once

#include <QObject>
#include <QPointer>

class CopyContext;
class ExpressMessages;
class ImageList;
class LinkHost;
class QWidget;

// Opens the small windows of express messages and info cards: one per
// arrived message, one per info request; a message's "Reply" writes back
// to its sender.
class MessageWindows : public QObject
{
    Q_OBJECT
public:
    MessageWindows(const CopyContext &copy, ExpressMessages &express, LinkHost &linkHost, const ImageList &images,
                   QWidget *owner);

    // The users-menu "info" item: only for on-line and favourite users.
    void infoAAClick(quint64 userNode);

Q_SIGNALS:
    void windowOpened(QWidget *window);

private:
    void show_express_message(const QString &nickname, const QString &text, quint64 senderNode);
    // "Reply" on a message: the express-message box for its sender.
    void reply(quint64 senderNode);

    static constexpr int CascadeStep = 24;

    const CopyContext &m_copy;
    ExpressMessages &m_express;
    LinkHost &m_linkHost;
    QPointer<QWidget> m_lastExpress;
    const ImageList &m_images;
    QWidget *m_owner;
};
