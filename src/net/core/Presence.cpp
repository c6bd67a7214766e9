/*
 * Reads what arrives on accepted control connections, keeps the users tree up to date from it and
 * hands requests on. A greeting is answered at once, then passes through admitPeer and the claims
 * object to recordPeer, which refreshes or adds the node and signals when the user is reachable.
 * Other text is a request: its sender must be a node of the tree, at that node's address and
 * admitted by the secure channel, before dispatch looks at the tag. A node's image doubles as the
 * peer's state, so the poll and search code both compares and changes it. Handlers and claim
 * sources are set from outside and looked up at each use.
 */
#include "net/core/Presence.h"

#include "net/core/SecureChannel.h"

#include "app/core/CopyContext.h"
#include "app/core/CopyState.h"
#include "app/core/CountryTable.h"
#include "app/core/EventLog.h"
#include "app/core/Settings.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"

#include <QPointer>

// The copy context is kept by reference and must outlive this object. The callbacks read m_sources
// when they run, so setClaimSources may be called after construction.
Presence::Presence(const CopyContext &copy, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
{
    IdentityClaims::Setup setup;
    setup.ownId = [this] { return m_copy.settings().machine_id; };
    // The probe is a greeting like any other; a copy that is ending asks nothing.
    setup.probe = [this](const QString &address, std::function<void(const QByteArray &)> answered) {
        // Without a probe source `answered` is not called at all, so whoever asked gets no reply.
        if (!m_sources.probe)
            return;
        m_sources.probe(address, [this, answered = std::move(answered)](const QByteArray &machineId) {
            if (!m_copy.ending())
                answered(machineId);
        });
    };
    // An empty string stands for no remembered address, also while no source is set.
    setup.rememberedAddress = [this](const QString &machineId) {
        return m_sources.rememberedAddress ? m_sources.rememberedAddress(machineId) : QString();
    };
    m_claims = new IdentityClaims(m_copy.users(), m_copy.log(), std::move(setup), this);
}

// The socket deletes itself once disconnected. recordPeer relies on this: the socket's destroyed
// signal tells it that a greeter has hung up.
void Presence::accepted(PeerSocket *socket)
{
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ss_majorClientRead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

// A second handler for the same tag replaces the first. Only the tags that dispatch and onSearch
// look up, <INF>, <MXP> and <FND>, ever reach a handler.
void Presence::setRequestHandler(const QByteArray &tag, RequestHandler handler)
{
    m_handlers.insert(tag, std::move(handler));
}

// Pads to 18 characters so that log lines align: a name of 3 gets 15 spaces. A longer name is kept
// whole, not cut.
QString Presence::padded(const QString &nickname)
{
    return nickname.leftJustified(18, QLatin1Char(' '));
}

// A board that is switched on is still left out of a greeting sent by a copy that is not public:
// NoBoard goes in its place, while the answer from the same copy carries board_msg.
QByteArray Presence::ownGreeting(bool asAnswer) const
{
    const Settings &s = m_copy.settings();
    // The listening side announces its board whenever it has one; the
    // connecting side only when it can also be reached.
    const bool announce = s.board && (asAnswer || m_copy.state().IsPublic());
    return Greeting::build(m_copy.state().IsPublic(),
                           {s.nick_name.toLocal8Bit(), s.country_code.toLocal8Bit(), s.uzer_mess.toLocal8Bit(),
                            s.machine_id.toLatin1(), announce ? s.board_msg.toLocal8Bit() : QByteArray(Greeting::NoBoard)});
}

RecordTree::Node *Presence::recordPeer(const Greeting::Fields &f, const QString &address, int status, Source source,
                                       QObject *connection, const QString &keyprint)
{
    UsersTree &users = m_copy.users();
    const QString nickname = QString::fromLocal8Bit(f.nickname);
    const QString machineId = QString::fromLocal8Bit(f.machineId);
    const UsersTree::UserFields fields{address,
                                       nickname,
                                       CountryTable::countryName(QString::fromLocal8Bit(f.countryCode)),
                                       status,
                                       QString::fromLocal8Bit(f.board),
                                       machineId,
                                       QString::fromLocal8Bit(f.userMessage)};
    // The machine identifier decides who a peer is, so a changed nickname or address updates the
    // existing node. Log lines and the announcement below are for new nodes only.
    RecordTree::Node *node = users.FindUserNode(machineId);
    if (node) {
        users.updateUserNode(node, fields);
        node->rec.MissCount = 0; // heard of, as much as by a poll
    } else {
        node = users.AddUserNode(fields);
        EventLog &log = m_copy.log();
        if (source == Source::Greeting)
            log.log_line(padded(nickname) + QStringLiteral(" On Line."), LogColour::Lime, true);
        else
            log.log_line(QStringLiteral("[--.--] ") + padded(nickname) + QStringLiteral(" On Line."), LogColour::Lime, false);
        // The board subject is logged for the two board statuses only, and only while the brlog
        // setting is on.
        if ((status == Greeting::PublicBoard || status == Greeting::PrivateBoard) && m_copy.settings().brlog)
            log.log_line(nickname + QStringLiteral("'s Board subject :\r\n") + fields.boardSubject + QStringLiteral("\r\n")
                             + QString(51, QLatin1Char('-')) + QStringLiteral("\r\n"),
                         LogColour::Aqua, false);
        if (source == Source::Greeting)
            Q_EMIT newUserAnnounced(nickname);
    }
    // Met: a key shown on the way is pinned now, before any request; else
    // its secure port is tried (once), and its key pinned when it answers.
    if (!keyprint.isEmpty())
        m_copy.secure().admits(machineId, address, keyprint, SecureChannel::Purpose::Presence);
    m_copy.secure().probe(machineId, address);
    // A greeting whose status is ReachesUs does not signal reachability; an answer does whatever
    // its status. With a connection the signal waits for that object's destruction, without one it
    // goes out before this method returns.
    if (source == Source::Answer || status != Greeting::ReachesUs) {
        if (connection)
            connect(connection, &QObject::destroyed, this, [this, machineId] {
                // Sockets are also destroyed while the copy shuts down, and that must not resume
                // downloads.
                if (!m_copy.ending())
                    Q_EMIT userReachable(machineId);
            });
        else
            Q_EMIT userReachable(machineId);
    }
    return node;
}

// The callback may run after a probe, long after this call has returned, so it holds the fields by
// value and the connection through a QPointer. If the socket is gone by then the pointer is null,
// and recordPeer signals reachability directly.
void Presence::admitPeer(const Greeting::Fields &fields, const QString &address, int status, Source source,
                         QObject *connection, const QString &keyprint)
{
    QPointer<QObject> guard(connection);
    m_claims->admit(QString::fromLocal8Bit(fields.machineId), QString::fromLocal8Bit(fields.nickname), address,
                    [this, fields, address, status, source, guard, keyprint] {
                        // A greeter that has hung up by now knows this copy already.
                        recordPeer(fields, address, status, source, guard.data(), keyprint);
                    });
}

// Sorts incoming text into greeting or request. The greeting branch works for strangers; the
// request branch needs a sender that is already in the tree.
void Presence::ss_majorClientRead(PeerSocket *socket)
{
    const QByteArray text = socket->readAll();
    if (Greeting::isGreeting(text)) {
        const Greeting::Fields fields = Greeting::parse(text);
        // Nobody greets in plain text as a user whose key is pinned.
        const QString machineId = QString::fromLocal8Bit(fields.machineId);
        // A refused greeting is neither answered nor recorded. Only when the identifier's standing
        // is Secure is the address expected and signalled, so that the user can be greeted back;
        // otherwise the connection is just released.
        if (!m_copy.secure().admits(machineId, *socket, SecureChannel::Purpose::Presence)) {
            const QString address = socket->peerAddress().toString();
            socket->release();
            if (m_copy.secure().standing(machineId) == SecureChannel::Standing::Secure) {
                m_copy.secure().expect(address, machineId);
                Q_EMIT pinnedUserGreetedPlainly(address);
            }
            return;
        }
        // The answer is written before the claim is examined, so the greeter need not wait for a
        // probe of another address.
        socket->write(ownGreeting(true));
        const QString address = socket->peerAddress().toString();
        admitPeer(fields, address, Greeting::classifyGreeting(text, m_copy.state().IsPublic()),
                  Source::Greeting, socket, socket->PeerKeyprint);
        return; // the connecting copy ends the connection
    }
    const TaggedText::Request request = TaggedText::CutRequest(text);
    RecordTree::Node *sender = m_copy.users().FindUserNode(QString::fromLatin1(request.senderId));
    // A known identifier from another address than its node's is a stranger.
    if (sender && sender->rec.Address != socket->peerAddress().toString())
        sender = nullptr;
    // A user whose key is pinned speaks only through its secure connection.
    const bool presence = text.mid(12, 5) == "<TZO>";
    if (sender
        && !m_copy.secure().admits(sender->rec.MachineId, *socket,
                                   presence ? SecureChannel::Purpose::Presence : SecureChannel::Purpose::Exchange))
        sender = nullptr;
    // An unknown identifier, a wrong address and a refusal by the secure channel all end here,
    // with nothing written to the peer.
    if (!sender) {
        socket->release();
        return;
    }
    socket->UserNode = sender->id;
    dispatch(socket, sender, text);
}

// Polls, full link pools and searches have methods of their own; <INF> and <MXP> go straight to
// their handlers. Any other tag, or one without a handler, has no effect.
void Presence::dispatch(PeerSocket *socket, RecordTree::Node *sender, const QByteArray &text)
{
    const QByteArray tag = text.mid(12, 5);
    if (tag == "<TZO>")
        onPoll(socket, sender);
    else if (tag == "<LLA>")
        onLinkPoolFull(sender);
    else if (tag == "<FND>")
        onSearch(socket, sender, text);
    else if (tag == "<INF>" || tag == "<MXP>") {
        // value() gives an empty function when nothing is registered, which tests as false.
        if (const RequestHandler handler = m_handlers.value(tag))
            handler(socket, sender, text);
    }
}

// Moves the sender's state on: PollFailed becomes Firewalled, and InvitationPending becomes
// InvitationAccepted with an <AJI> reply. The address test comes first so that a mismatched poll
// does not even reset MissCount.
void Presence::onPoll(PeerSocket *socket, RecordTree::Node *sender)
{
    RecordTree &model = m_copy.users().model();
    // The invitation is for the address the user was invited at; a poll
    // naming the user from elsewhere leaves everything as it was.
    if (sender->image == Greeting::InvitationPending && sender->rec.InvitedAddress != socket->peerAddress().toString())
        return;
    sender->rec.MissCount = 0;
    if (sender->image == Greeting::PollFailed) {
        model.setImage(sender, Greeting::Firewalled);
    } else if (sender->image == Greeting::InvitationPending) {
        model.setImage(sender, Greeting::InvitationAccepted);
        socket->write("<AJI>");
        m_copy.users().ensureLocalNetWork();
    }
    // A peer in the state ReachesUs keeps that state and gets <SDD> at each poll.
    if (sender->image == Greeting::ReachesUs)
        socket->write("<SDD>");
}

// Nothing is written back to the sender; the new state and the log line are the whole effect.
void Presence::onLinkPoolFull(RecordTree::Node *sender)
{
    m_copy.users().model().setImage(sender, Greeting::ReachesUs);
    m_copy.log().log_line(QLatin1Char('[') + sender->text + QStringLiteral("] is busy ..., try later"),
                          LogColour::White, true);
}

// While fw__access is on, a Firewalled sender is served only if its node sits directly under the
// favourites; otherwise the search is dropped without a reply. With the setting off, or in any
// other state, the search goes through.
void Presence::onSearch(PeerSocket *socket, RecordTree::Node *sender, const QByteArray &text)
{
    if (m_copy.settings().fw__access && sender->image == Greeting::Firewalled
        && sender->parent != m_copy.users().favourites())
        return;
    if (const RequestHandler handler = m_handlers.value("<FND>"))
        handler(socket, sender, text);
}
