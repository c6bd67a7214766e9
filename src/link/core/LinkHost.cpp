/*
 * Runs the links over which members are reached. The greeting handled in hayana ties a socket to a
 * user node; from then on the link's id in m_links, the node's rec.Link and the socket's UserNode
 * must agree, or member() no longer recognises the socket. Listings and files wait in separate
 * queues on each link, each queue with one request on the wire at a time. Reads are cut into
 * messages, and takeAnswer matches them to the request under way, whose end sends the next. Queued
 * requests hold ids, not pointers, since nodes can go while events run.
 */
#include "link/core/LinkHost.h"

#include "link/core/LinkMessages.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "app/core/UserPrompts.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/Greeting.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"

#include <QTimer>

#include <algorithm>


namespace {
const QByteArray Hayana = "<HAYANA>";
// "<HAYANA><" id ">": the id is the ten characters after the second "<".
constexpr int IdAt = 9;
constexpr int IdLength = 10;
} // namespace

LinkHost::LinkHost(const CopyContext &copy, Explorer &explorer, ExpressMessages &express, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_explorer(explorer)
    , m_express(express)
{
}

// The "*" after the path marks a private folder: "\Music" is asked for as "<XPL>\Music*</XPL>".
void LinkHost::fetchFolder(RecordTree::Node *folder)
{
    QByteArray path = folder->rec.FolderPath.toLocal8Bit();
    if (folder->rec.PrivateFolder)
        path += '*';
    requestListing(folder->rec.Link, folder->id, "<XPL>" + path + "</XPL>");
}

// The socket gets no entry in m_links yet: until hayana admits it, it belongs to no member.
void LinkHost::accepted(PeerSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ss_lanClientRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ss_lanClientDisconnect(socket); });
    // Errors are dropped unreported; a broken link ends as a disconnection.
}

// --- commands ---------------------------------------------------------------

void LinkHost::lanaddClick(RecordTree::Node *user)
{
    // The address is noted at the moment of inviting; hayana later compares it with the one the
    // socket comes from, so a user whose address has changed since is not let in on this
    // invitation.
    if (user && m_copy.users().isListedUser(user) && user->image == Greeting::ReachesUs) {
        user->rec.InvitedAddress = user->rec.Address;
        m_copy.users().model().setImage(user, Greeting::InvitationPending);
    }
}

void LinkHost::exploreKKClick(RecordTree::Node *member)
{
    if (isMember(member))
        exploreMember(member, false, "<XPL>\\</XPL>");
}

void LinkHost::privaKKClick(RecordTree::Node *member)
{
    UserPrompts *prompts = m_copy.prompts();
    if (!isMember(member) || !prompts)
        return;
    const quint64 id = member->id;
    const std::optional<QString> password = prompts->askSecret(
        QLatin1String(QT_TRANSLATE_NOOP("UserPrompts", " Private access ")),
        QStringLiteral("Password to eXplore [") + member->text + QStringLiteral(" ] private folder"));
    // The question let events run: the member may have gone meanwhile.
    member = m_copy.users().model().find(id);
    if (password)
        explorePrivate(member, *password);
}

// The password in angle brackets takes the place of the path: "abc" is sent as "<XPL><abc></XPL>".
// The member check also covers the null that privaKKClick passes when the node has gone.
void LinkHost::explorePrivate(RecordTree::Node *member, const QString &password)
{
    if (password.isEmpty() || !isMember(member))
        return;
    exploreMember(member, true, "<XPL><" + password.toLocal8Bit() + "></XPL>");
}

void LinkHost::ChatKKClick(RecordTree::Node *member)
{
    send(member, "<CHT>");
}

void LinkHost::InfoKKClick(RecordTree::Node *member)
{
    send(member, "<INF>");
}

void LinkHost::ExpressKKClick(RecordTree::Node *member)
{
    if (!isMember(member))
        return;
    const quint64 id = member->id;
    const std::optional<QString> text = m_express.askText(member->text);
    // The question let events run: the member may have gone meanwhile.
    if (text)
        sendExpressText(m_copy.users().model().find(id), *text);
}

// send() drops text silently when there is no link, so the link is checked first to make the
// result mean something. True says the text was handed to the socket, not that it arrived.
bool LinkHost::sendExpressText(RecordTree::Node *member, const QString &text)
{
    if (text.isEmpty() || !isMember(member) || !link(member))
        return false;
    send(member, "<MXP>" + ExpressMessages::body(m_copy.settings().nick_name.toLocal8Bit(), text.toLocal8Bit()));
    return true;
}

void LinkHost::lanremClick(RecordTree::Node *member)
{
    if (!isMember(member))
        return;
    if (PeerSocket *socket = link(member)) {
        // Mark and UserNode are changed before the socket is closed, because the disconnected
        // signal can come from within disconnectFromHost. ss_lanClientDisconnect then finds no
        // member, and neither logs "Off-Line" nor removes the node, which is still needed below.
        socket->Mark = RemovedMark;
        socket->UserNode = 0;
        m_links.remove(member->rec.Link);
        socket->disconnectFromHost();
    }
    // Link ids start at 1, so 0 matches no link.
    member->rec.Link = 0;
    UsersTree &users = m_copy.users();
    const bool favourite = m_copy.settings().isFavourite(member->rec.MachineId);
    users.model().moveToEnd(member, favourite ? users.favourites() : users.online());
}

PeerSocket *LinkHost::link(const RecordTree::Node *member) const
{
    // An unknown id yields a default Link, whose socket is null.
    return member ? m_links.value(member->rec.Link).socket.data() : nullptr;
}

// Returns the id of the link that took the request, which may differ from the one passed in, or 0
// when no link reaches the owner. The request is either written at once or queued behind the file
// being asked for.
quint64 LinkHost::requestOverLink(quint64 linkId, const QString &ownerId, quint64 rowId, const QByteArray &text)
{
    auto it = m_links.find(linkId);
    if (it == m_links.end() || !it->socket) {
        // The member linked in again since the row was made.
        const RecordTree::Node *owner = m_copy.users().FindUserNode(ownerId);
        if (!isMember(owner))
            return 0;
        linkId = owner->rec.Link;
        it = m_links.find(linkId);
        if (it == m_links.end() || !it->socket)
            return 0;
    }
    Link &link = *it;
    // Asking again for the row already under way does not queue: it is written again at once, with
    // a fresh time limit. A row already waiting keeps its place and only gets the new text.
    if (link.asking && link.asking != rowId) {
        const auto same = std::find_if(link.asks.begin(), link.asks.end(), [&](const Request &r) { return r.id == rowId; });
        if (same != link.asks.end())
            same->text = text;
        else
            link.asks.append({rowId, text});
        if (link.asks.size() > MaxWaitingFiles)
            link.asks.removeFirst();
        return linkId;
    }
    askNow(linkId, link, {rowId, text});
    return linkId;
}

void LinkHost::askNow(quint64 linkId, Link &link, const Request &ask)
{
    // The link remembers the row, for a "<ZAX>" that answers it.
    link.socket->Row = ask.id;
    link.asking = ask.id;
    // The serial ties the timer to this request. If this one is 5, its answer makes it 6 and the
    // next request 7; when the timer for 5 fires it finds another number and does nothing.
    const quint64 serial = ++link.askSerial;
    link.socket->write(ask.text);
    // A member that neither delivers nor refuses must not hold up the files behind.
    QTimer::singleShot(m_copy.config().timings.transferWait, this, [this, linkId, serial] {
        const auto it = m_links.find(linkId);
        if (it != m_links.end() && it->askSerial == serial && it->asking)
            askEnded(linkId);
    });
}

// Reached by a refusal, a delivery or the time limit. Raising the serial here makes the timer of
// the ended request stale even when no other request follows.
void LinkHost::askEnded(quint64 linkId)
{
    const auto it = m_links.find(linkId);
    if (it == m_links.end())
        return;
    Link &link = *it;
    link.asking = 0;
    ++link.askSerial;
    if (!link.socket || link.asks.isEmpty())
        return;
    askNow(linkId, link, link.asks.takeFirst());
}

// Only the row is known, not the link that was asked, so the links are searched until one has this
// row under way; ending that request lets its next file go out.
void LinkHost::deliveryArrived(quint64 rowId)
{
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        // Asked for once more meanwhile: that request would bring it twice.
        it->asks.removeIf([&](const Request &r) { return r.id == rowId; });
        if (it->asking == rowId) {
            askEnded(it.key());
            return;
        }
    }
}

QString LinkHost::linkAddress(quint64 linkId) const
{
    const PeerSocket *socket = m_links.value(linkId).socket.data();
    return socket ? socket->peerAddress().toString() : QString();
}

// Membership is the node's place in the tree, directly under the local network group. The group
// may not exist yet, in which case nobody is a member.
bool LinkHost::isMember(const RecordTree::Node *node) const
{
    const RecordTree::Node *group = m_copy.users().localNetWork();
    return node && group && node->parent == group;
}

void LinkHost::send(RecordTree::Node *member, const QByteArray &text)
{
    if (!isMember(member))
        return;
    if (PeerSocket *socket = link(member))
        socket->write(text);
}

// Both callers have checked that the node is a member. The root takes a copy of the link's id, so
// once that link ends, requests for the folder find nothing and are dropped.
void LinkHost::exploreMember(RecordTree::Node *member, bool privateFolder, const QByteArray &request)
{
    Explorer &explorer = m_explorer;
    Q_EMIT explorer.bringToFrontRequested();
    RecordTree::Node *root = explorer.AddFolderRoot(member->rec.Address, member->text, privateFolder);
    root->rec.MachineId = member->rec.MachineId;
    root->rec.MissCount = Explorer::ViaLink;
    root->rec.Link = member->rec.Link;
    requestListing(member->rec.Link, root->id, request);
}

// --- listings ---------------------------------------------------------------

void LinkHost::requestListing(quint64 linkId, quint64 folder, const QByteArray &text)
{
    const auto it = m_links.find(linkId);
    if (it == m_links.end() || !it->socket)
        return; // the member's link is gone: nothing can be asked
    Link &link = *it;
    // Say folder 7 is being answered and 8 waits. Asking for 7 again makes the queue 7, 8: the
    // rest of the old answer is thrown away, then 7 is sent afresh.
    if (link.answering && link.answering == folder) {
        // The folder is asked afresh (its listing emptied) while its answer
        // is on the wire: that answer is passed over, this one goes next.
        link.discarding = true;
        link.waiting.removeIf([&](const Request &r) { return r.id == folder; });
        link.waiting.prepend({folder, text});
        return;
    }
    if (link.answering) {
        // The answer on the wire still goes to its folder (cached there);
        // a folder asked again keeps its place behind it.
        const auto same = std::find_if(link.waiting.begin(), link.waiting.end(),
                                       [&](const Request &r) { return r.id == folder; });
        if (same != link.waiting.end())
            same->text = text;
        else
            link.waiting.append({folder, text});
        if (link.waiting.size() > MaxWaitingListings)
            link.waiting.removeFirst();
        return;
    }
    link.answering = folder;
    // Kept on the socket so that ss_lanClientDisconnect can find the folder last asked for and
    // delete it.
    link.socket->FolderNode = folder;
    link.socket->write(text);
}

// The state is reset before the next request is taken, since requestListing would queue it again
// while answering is still set.
void LinkHost::answerEnded(Link &link)
{
    link.answering = 0;
    link.answerStarted = false;
    link.discarding = false;
    link.tail.clear();
    if (!link.waiting.isEmpty()) {
        const Request next = link.waiting.takeFirst();
        requestListing(idOf(link.socket), next.id, next.text);
    }
}

// --- link reads -------------------------------------------------------------

void LinkHost::ss_lanClientRead(PeerSocket *socket)
{
    QByteArray rest = socket->readAll();
    // The first read has to begin with the greeting. Once hayana has admitted the socket, member()
    // finds its node and later reads are taken as answers.
    if (!member(socket)) {
        if (rest.startsWith(Hayana))
            hayana(socket, rest);
        else
            socket->abort(); // nothing is served before the member says who it is
        return;
    }
    const quint64 id = idOf(socket);
    // A message box may let events run, the link's end among them.
    const QPointer<PeerSocket> guard(socket);
    // Checked again before each message, as handling the last one may have ended the link. The
    // contains() test matters too: m_links[id] would create an empty entry for a missing id.
    while (!rest.isEmpty() && guard && member(socket) && m_links.contains(id)) {
        const QByteArray text = LinkMessages::takeAnswer(rest, m_links[id].answerStarted);
        takeAnswer(socket, id, text);
    }
}

// Tells messages apart in order: five-byte codes, then an info card, then pieces of the listing
// under way. The caller has made sure that the member and the link exist.
void LinkHost::takeAnswer(PeerSocket *socket, quint64 id, const QByteArray &text)
{
    RecordTree::Node *from = member(socket);
    Link &link = m_links[id];
    Explorer &explorer = m_explorer;
    RecordTree::Node *folder = explorer.tree().find(link.answering);
    if (text.size() == 5 && text.startsWith('<') && text.endsWith('>')) {
        if (text == "<ZAX>") {
            // Read before the signal, whose receivers may ask for another file on this link. With
            // nothing asked before, askEnded would wrongly end that new request.
            const bool answered = link.asking != 0;
            Q_EMIT netWorkRefused(socket->Row);
            if (answered)
                askEnded(id);
        } else if ((text == "<NAX>" || text == "<NFO>") && link.answering) {
            // A refusal of an answer passed over was for a request asked again since.
            const bool passedOver = link.discarding;
            // answerEnded clears discarding and may send the next request, which is why passedOver
            // was read first.
            answerEnded(link);
            if (folder && !passedOver)
                explorer.showAnswerCode(folder, text.mid(1, 3));
        }
        return;
    }
    if (text.startsWith("<INF>") && text.endsWith(CardEnd)) {
        Q_EMIT infoCardArrived(from->text, text);
        return;
    }
    if (!link.answering)
        return; // a piece nobody asked for
    link.answerStarted = true;
    if (!folder || link.discarding) {
        // The rest of an answer nobody can use passes before the next one.
        const QByteArray seen = link.tail + text;
        // The end marker may be split between two reads. Keeping the last bytes, one fewer than
        // the marker has, lets the next piece complete it without finding the same marker twice.
        if (seen.contains(Explorer::ListingEnd))
            answerEnded(link);
        else
            link.tail = seen.right(Explorer::ListingEnd.size() - 1);
        return;
    }
    switch (explorer.AcceptListingPiece(folder, text)) {
    case Explorer::Piece::Partial:
        break;
    case Explorer::Piece::Complete:
        answerEnded(link);
        break;
    case Explorer::Piece::TooLarge:
        // When the oversized piece already holds the end, nothing is left to pass over; discarding
        // would then swallow the next answer.
        if (text.contains(Explorer::ListingEnd))
            answerEnded(link);
        else
            link.discarding = true;
        break;
    }
}

void LinkHost::hayana(PeerSocket *socket, const QByteArray &text)
{
    UsersTree &users = m_copy.users();
    // A whole greeting is 20 bytes, 8 for "<HAYANA>" and 12 for the id in its brackets, so
    // anything of 19 or fewer names no user.
    RecordTree::Node *user = text.size() > IdAt + IdLength
        ? users.FindUserNode(QString::fromLatin1(text.mid(IdAt, IdLength)))
        : nullptr;
    // Only a copy invited by this side, from its own address, the one it
    // was invited at, may link in.
    const QString from = socket->peerAddress().toString();
    if (!user || user->image != Greeting::InvitationAccepted || user->rec.Address != from
        || user->rec.InvitedAddress != from || !m_copy.secure().admits(user->rec.MachineId, *socket)) {
        socket->abort();
        return;
    }
    // Ids are not reused, so a row or folder still holding the id of an ended link cannot reach a
    // newer one by mistake.
    const quint64 linkId = m_nextLink++;
    Link link;
    link.socket = socket;
    m_links.insert(linkId, link);
    users.model().moveToEnd(user, users.ensureLocalNetWork());
    // The image is no longer InvitationAccepted, so a second greeting for this user is refused
    // until an invitation is accepted again.
    users.model().setImage(user, Greeting::ReachesUs);
    user->rec.Link = linkId;
    socket->UserNode = user->id;
}

void LinkHost::ss_lanClientDisconnect(PeerSocket *socket)
{
    // The member is looked up before the entry is removed, because member() compares the node's
    // link with the id that idOf finds in m_links.
    RecordTree::Node *from = member(socket);
    m_links.remove(idOf(socket));
    if (from && socket->Mark != RemovedMark) {
        m_copy.log().log_line(from->text + QStringLiteral(" Off-Line"), LogColour::Silver, true);
        Explorer &explorer = m_explorer;
        if (RecordTree::Node *folder = explorer.tree().find(socket->FolderNode))
            explorer.deleteFolder(folder);
        m_copy.users().model().remove(from);
    }
    // This runs inside a signal of the socket itself, so it must not be deleted on the spot.
    socket->deleteLater();
}

// Comparing the link ids also rules out an old socket whose user has linked in again: the node
// then names the newer link, and the old socket counts as nobody's.
RecordTree::Node *LinkHost::member(const PeerSocket *socket) const
{
    if (!socket->UserNode)
        return nullptr;
    RecordTree::Node *node = m_copy.users().model().find(socket->UserNode);
    return node && node->rec.Link == idOf(socket) ? node : nullptr;
}

// Returns 0 for a socket without an entry.
quint64 LinkHost::idOf(const PeerSocket *socket) const
{
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it)
        if (it->socket == socket)
            return it.key();
    return 0;
}
