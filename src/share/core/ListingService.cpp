#include "share/core/ListingService.h"

#include "app/core/Node.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/Presence.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"
#include "share/core/FolderListing.h"
#include "share/core/SharePath.h"

#include <algorithm>

ListingService::ListingService(Node &node)
    : QObject(&node)
    , m_node(node)
{
}

void ListingService::attach()
{
    QTcpServer *server = m_node.listeners().server(Port::Listing);
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket *next = server->nextPendingConnection()) {
            auto *socket = qobject_cast<PeerSocket *>(next);
            m_connections.emplace_back(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ss_explorerClientRead(socket); });
            // The requester ends the exchange; errors are dropped unreported.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

PrivateGrants &ListingService::grants()
{
    const QString &passw = m_node.settings().passw;
    if (passw != m_grantsPassword) {
        m_grants.clear();
        m_grantsPassword = passw;
    }
    return m_grants;
}

qsizetype ListingService::unsentBytes()
{
    std::erase_if(m_connections, [](const QPointer<PeerSocket> &socket) { return socket.isNull(); });
    qsizetype total = 0;
    for (const QPointer<PeerSocket> &socket : m_connections)
        total += socket->bytesToWrite();
    return total;
}

void ListingService::ss_explorerClientRead(PeerSocket *socket)
{
    const QByteArray message = socket->readAll();
    // An answer waits in memory until its peer reads it: peers that ask and
    // never read must not make us hold more than the budget.
    if (message.isEmpty() || unsentBytes() > m_answerBudget)
        return;
    quint64 requester = 0;
    const QByteArray answer =
        serve(message, Channel::Listing, socket->peerAddress().toString(), 0, &requester);
    if (requester)
        socket->UserNode = requester;
    if (!answer.isEmpty())
        socket->write(answer); // buffered: the peer reads it at its own pace
}

QByteArray ListingService::ServeListingRequest(const QByteArray &message, Channel channel,
                                               const QString &peerAddress, quint64 linkUserNode)
{
    return serve(message, channel, peerAddress, linkUserNode, nullptr);
}

QByteArray ListingService::serve(const QByteArray &message, Channel channel, const QString &peerAddress,
                                 quint64 linkUserNode, quint64 *requesterNode)
{
    UsersTree &users = m_node.users();
    RecordTree::Node *requester = nullptr;
    QString address = peerAddress;
    if (channel == Channel::Listing) {
        const TaggedText::Request request = TaggedText::CutRequest(message);
        requester = users.FindUserNode(QString::fromLatin1(request.senderId));
        // A known identifier from another address than its node's is a stranger.
        if (requester && requester->rec.Address != peerAddress)
            requester = nullptr;
        if (!requester)
            return "<DIS>";
        if (requesterNode)
            *requesterNode = requester->id;
        if (request.tag != "<XPL>")
            return {};
    } else {
        requester = users.model().find(linkUserNode);
        if (!requester)
            return {}; // the link's peer has gone meanwhile
        if (address.isEmpty())
            address = requester->rec.Address;
    }

    const Settings &s = m_node.settings();
    EventLog &log = m_node.log();
    PrivateGrants &granted = grants();
    const QString machineId = requester->rec.MachineId;
    const QString nick = Presence::padded(requester->text);

    QByteArray path = TaggedText::ExtractField(message, "<XPL>", "</XPL>");
    QString root = s.shared_folder;
    bool isPrivate = false;
    LogColour colour = LogColour::Beige;
    if (path.endsWith('*')) {
        path.replace("*", "");
        root = s.private_folder;
        isPrivate = true;
        colour = LogColour::InfoBk;
        if (!granted.isGranted(machineId, address))
            return "<NAX>";
    }
    if (path.size() >= 2 && path.startsWith('<') && path.endsWith('>')) {
        const QByteArray password = path.mid(1, path.size() - 2);
        // A private folder with no password set is never opened.
        if (s.passw.isEmpty() || password != s.passw.toLocal8Bit()) {
            log.log_line(nick + QStringLiteral(" Password incorrect !!!"), LogColour::White, true);
            granted.revoke(machineId);
            return "<NAX>";
        }
        root = s.private_folder;
        path = "\\";
        isPrivate = true;
        granted.grant(machineId, address);
        log.log_line(nick + QStringLiteral(" Password : [Ok]"), LogColour::InfoBk, true);
    }

    const SharePath::Resolution folder = SharePath::resolve(root, path);
    if (folder.verdict == SharePath::Verdict::Refused)
        return "<NFO>";
    if (folder.verdict == SharePath::Verdict::Missing) {
        if (isPrivate)
            log.log_line(channel == Channel::Listing
                             ? QStringLiteral("Local shared folder isn't set !!!, check settings")
                             : QStringLiteral("Local private folder isn't set !!!, check settings"),
                         LogColour::White, true);
        return "<NFO>";
    }

    if (channel == Channel::Listing && requester->parent != users.favourites()
        && requester->image == Greeting::Firewalled && !isPrivate && s.fw__access)
        return "<NKF>";

    const QByteArray listing = BuildFolderListing(folder.localPath, s.machine_id.toLatin1(), folder.canonicalRoot);
    log.log_line(nick + QStringLiteral(" eXploring : ") + QString::fromLocal8Bit(path), colour, true);
    return listing;
}
