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
    // The private folder with the password given (privaKKClick asks for it).
    void explorePrivate(RecordTree::Node *member, const QString &password);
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
    void deliveryArrived(quint64 rowId) override;
    QString linkAddress(quint64 link) const override;

    // How many listing requests wait on one link behind the one answered;
    // past it the oldest waiting one is let go.
    static constexpr int MaxWaitingListings = 64;
    // Files waiting on one link to be asked for; past it the oldest one's
    // request is let go (its row asks again when retried or resumed).
    static constexpr int MaxWaitingFiles = 4096;

Q_SIGNALS:
    // The member of the download row `rowId` has no delivery slot free.
    void netWorkRefused(quint64 rowId);
    // A member's info card came over its link.
    void infoCardArrived(const QString &nickname, const QByteArray &card);

private:
    struct Request {
        quint64 id = 0; // the folder node, or the download row
        QByteArray text;
    };
    struct Link {
        QPointer<PeerSocket> socket;
        // The listing request on the wire (its folder node), and those
        // waiting behind it, in turn: one at a time, so answers never mix.
        quint64 answering = 0;
        bool answerStarted = false; // some of its answer came
        QList<Request> waiting;
        // An answer that cannot be used is passed over up to its end.
        bool discarding = false;
        QByteArray tail;
        // The file asked for whose answer (a delivery, or "<ZAX>") has not
        // come, and the files waiting to be asked for.
        quint64 asking = 0;
        quint64 askSerial = 0; // tells a stale time limit from the current one
        QList<Request> asks;
    };

    void ss_lanClientRead(PeerSocket *socket);
    // One message of a member's read.
    void takeAnswer(PeerSocket *socket, quint64 id, const QByteArray &text);
    void ss_lanClientDisconnect(PeerSocket *socket);
    void hayana(PeerSocket *socket, const QByteArray &text);
    RecordTree::Node *member(const PeerSocket *socket) const;
    bool isMember(const RecordTree::Node *node) const;
    // Opens a root for the member's folder and asks for its listing.
    void exploreMember(RecordTree::Node *member, bool privateFolder, const QByteArray &request);
    // Sends a listing request for `folder` on its link, or queues it there.
    void requestListing(quint64 linkId, quint64 folder, const QByteArray &text);
    void answerEnded(Link &link);
    // Asks for the file on the link now; the next waits for its answer, or
    // for the delivery's time limit.
    void askNow(quint64 linkId, Link &link, const Request &ask);
    void askEnded(quint64 linkId);
    quint64 idOf(const PeerSocket *socket) const;
    void send(RecordTree::Node *member, const QByteArray &text);

    const CopyContext &m_copy;
    Explorer &m_explorer;
    ExpressMessages &m_express;
    QHash<quint64, Link> m_links; // by link id, as a node's Link names it
    quint64 m_nextLink = 1;
};
