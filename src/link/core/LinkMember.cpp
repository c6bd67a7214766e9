#include "link/core/LinkMember.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/Settings.h"
#include "chat/core/ChatText.h"
#include "chat/core/ExpressMessages.h"
#include "chat/core/InfoCard.h"
#include "link/core/LinkMessages.h"
#include "link/core/LinkPool.h"
#include "net/core/PeerSocket.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"
#include "share/core/ListingService.h"
#include "transfer/core/UploadService.h"

#include <QPointer>

LinkMember::LinkMember(const CopyContext &copy, LinkPool &pool, ExpressMessages &express, ListingService &listing,
                       UploadService &uploads, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_pool(pool)
    , m_express(express)
    , m_listing(listing)
    , m_uploads(uploads)
{
    connect(&pool, &LinkPool::connectionMade, this, &LinkMember::watch);
}

void LinkMember::watch(PeerSocket *socket)
{
    connect(socket, &PeerSocket::ready, this, [this, socket] { c_golanConnect(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { c_golanRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { free(socket); });
    // A link that could not be made frees its client too, or ten failures
    // would refuse every later invitation.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (socket->state() != QAbstractSocket::ConnectedState)
            free(socket);
    });
}

void LinkMember::c_golanConnect(PeerSocket *socket)
{
    socket->write("<HAYANA><" + m_copy.settings().machine_id.toLatin1() + ">");
}

void LinkMember::c_golanRead(PeerSocket *socket)
{
    // A message may open a window that lets events run, the link's end among them.
    const QPointer<PeerSocket> guard(socket);
    for (const QByteArray &text : LinkMessages::cutRequests(socket->readAll()))
        if (guard)
            takeRequest(socket, text);
}

void LinkMember::takeRequest(PeerSocket *socket, const QByteArray &text)
{
    const QByteArray tag = text.left(5);
    if (tag == "<CHT>") {
        Q_EMIT chatCallRequested(socket->UserNode);
    } else if (tag == "<INF>") {
        // The card, with "<INF>" in place of its leading "#%#".
        socket->write("<INF>" + InfoCard::info_card_text(m_copy.settings()).mid(3));
    } else if (tag == "<MXP>") {
        // The sender is the link's user, whatever name the message gives.
        const RecordTree::Node *user = m_copy.users().model().find(socket->UserNode);
        m_express.show_express_message(
            user ? user->text : QString::fromLatin1(ChatText::UnknownCaller), text, user ? user->id : 0);
    } else if (tag == "<ULF>") {
        // Deliveries that have started sending count against the uploads
        // allowed; the asker retries a refused one later.
        UploadService &uploads = m_uploads;
        if (uploads.netWorkCount() < m_copy.settings().max_up)
            uploads.StartNetWorkUpload(socket->peerAddress().toString(), socket->UserNode,
                                       TaggedText::ExtractField(text, "<c>", "</c>"));
        else
            socket->write("<ZAX>");
    } else if (tag == "<XPL>") {
        QPointer<PeerSocket> guard(socket);
        m_listing.ServeListingRequest(text, ListingService::Channel::Link, socket->peerAddress().toString(),
                                             socket->UserNode, socket, [guard](const QByteArray &answer) {
                                                 if (guard && !answer.isEmpty())
                                                     guard->write(answer);
                                             });
    }
}

void LinkMember::free(PeerSocket *socket)
{
    socket->UserNode = 0;
    socket->Mark = 0;
    socket->abort();
}
