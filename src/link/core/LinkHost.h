#pragma once

#include "net/core/RecordTree.h"
#include "transfer/core/DownloadLinks.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class CopyContext;
class Explorer;
class ExpressMessages;
class PeerSocket;

// The public side of the NetWork link: members behind a private address
// dial in on port 717 and keep the connection; every request to them goes
// over it. Only a copy this side has invited ("<AJI>" answered to its poll)
// may become a member, and only from its own address.
class LinkHost : public QObject, public DownloadLinks
{
    Q_OBJECT
public:
    // The Mark of a link closed through "Remove from my NetWork".
    static constexpr quint8 RemovedMark = 88;
    // A link's answer to "<INF>" ends with this character.
    static constexpr char CardEnd = '6';
    // The field position of the card sent over the link.
    static constexpr int CardFirstField = 6;

    // Members' folders show in `explorer`; a message to a member is asked
    // for through `express`.
    LinkHost(const CopyContext &copy, Explorer &explorer, ExpressMessages &express, QObject *parent = nullptr);

    // A member dialling in on port 717.
    void accepted(PeerSocket *socket);
    // Asks for the listing of `folder`, a folder of a member's, over its link.
    void fetchFolder(RecordTree::Node *folder);

    // The users-menu commands on a user (lanadd) and on a member.
    void lanaddClick(RecordTree::Node *user);
    void exploreKKClick(RecordTree::Node *member);
    void privaKKClick(RecordTree::Node *member);
    void ChatKKClick(RecordTree::Node *member);
    void InfoKKClick(RecordTree::Node *member);
    void ExpressKKClick(RecordTree::Node *member);
    void lanremClick(RecordTree::Node *member);
    // Sends `text` as an express message over the member's link; false,
    // sending nothing, when the text is empty or no link reaches the member.
    bool sendExpressText(RecordTree::Node *member, const QString &text);

    // The link of a member's node, or none.
    PeerSocket *link(const RecordTree::Node *member) const;

    quint64 requestOverLink(quint64 link, const QString &ownerId, quint64 rowId, const QByteArray &text) override;
    QString linkAddress(quint64 link) const override;

Q_SIGNALS:
    // The member of the download row `rowId` has no delivery slot free.
    void netWorkRefused(quint64 rowId);
    // A member's info card came over its link.
    void infoCardArrived(const QString &nickname, const QByteArray &card);

private:
    struct Link {
        QPointer<PeerSocket> socket;
        // The listing request on the wire (its folder node), and the newest
        // one waiting behind it: one at a time, so answers never mix.
        quint64 answering = 0;
        quint64 waiting = 0;
        QByteArray waitingText;
        // An answer that cannot be used is passed over up to its end.
        bool discarding = false;
        QByteArray tail;
    };

    void ss_lanClientRead(PeerSocket *socket);
    void ss_lanClientDisconnect(PeerSocket *socket);
    void hayana(PeerSocket *socket, const QByteArray &text);
    RecordTree::Node *member(const PeerSocket *socket) const;
    bool isMember(const RecordTree::Node *node) const;
    // Opens a root for the member's folder and asks for its listing.
    void exploreMember(RecordTree::Node *member, bool privateFolder, const QByteArray &request);
    // Sends a listing request for `folder` on its link, or queues it there.
    void requestListing(quint64 linkId, quint64 folder, const QByteArray &text);
    void answerEnded(Link &link);
    quint64 idOf(const PeerSocket *socket) const;
    void send(RecordTree::Node *member, const QByteArray &text);

    const CopyContext &m_copy;
    Explorer &m_explorer;
    ExpressMessages &m_express;
    QHash<quint64, Link> m_links; // by link id, as a node's Link names it
    quint64 m_nextLink = 1;
};
