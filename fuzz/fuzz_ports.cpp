// What a running copy is sent, the way it arrives. The input's first byte
// picks where: one of a public copy's ports, from the address of a user it
// knows (and has invited to its NetWork) so that requests get past the
// sender checks into the handlers behind them; the NetWork link of a private
// copy, as the public copy at its other end writes to it; the directory
// service; or the secure port, after the handshake and the line naming the
// port the second byte picks, from another known user whose key is pinned
// on its first request. The rest arrives there in pieces.
#include "FuzzInput.h"
#include "app/core/Node.h"
#include "board/core/BoardHost.h"
#include "directory/DirectoryServer.h"
#include "directory/DirectoryService.h"
#include "directory/SqliteDirectoryStore.h"
#include "link/core/LinkPool.h"
#include "net/core/PeerSocket.h"
#include "net/core/PollCycle.h"
#include "net/core/CopyIdentity.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"
#include "net/core/UsersTree.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QString CopyAddress = QStringLiteral("127.0.1.77");
const QString PeerAddress = QStringLiteral("127.0.1.78");
const QString PeerId = QStringLiteral("3F0000F022");
const QString MemberAddress = QStringLiteral("127.0.0.79");
const QString DirectoryAddress = QStringLiteral("127.0.1.80");
const QString SecurePeerAddress = QStringLiteral("127.0.1.81");
const QString SecurePeerId = QStringLiteral("3F0000F033");
const Port Ports[] = {Port::Control, Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing,
                      Port::Board};

void runEvents(int ms)
{
    const QDeadlineTimer until(ms);
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (!until.hasExpired());
}

struct RunningCopy {
    RunningCopy()
    {
        node = bed.addNode(CopyAddress, QStringLiteral("fuzz"));
        Settings &s = node->settings();
        writeFile(s.shared_folder + QStringLiteral("a.txt"), 100);
        QDir(s.shared_folder).mkpath(QStringLiteral("music"));
        writeFile(s.shared_folder + QStringLiteral("music/b.bin"), 5000);
        const QString privateFolder = bed.root() + QStringLiteral("/private/");
        QDir().mkpath(privateFolder);
        writeFile(privateFolder + QStringLiteral("diary.txt"), 10);
        s.private_folder = privateFolder;
        s.passw = QStringLiteral("secret");
        node->goClick();
        member = bed.addNode(MemberAddress, QStringLiteral("member"));
        member->goClick();
        const QDeadlineTimer until(10000);
        while ((!node->listeners().isListening(Port::Control) || !member->listeners().isListening(Port::Control))
               && !until.hasExpired())
            runEvents(10);
        // The board opens once the copy has checked in; there is no directory here.
        node->settings().board = true;
        node->board().start_board();
        // The member knows the peer as a public copy and polls it.
        member->users().AddUserNode({PeerAddress, QStringLiteral("peer"), QString(), Greeting::PublicUser,
                                     QStringLiteral("#"), PeerId, QString()});
        peerControl.listen(QHostAddress(PeerAddress), portNumber(Port::Control, bed.portOffset()));
        peerLink.listen(QHostAddress(PeerAddress), portNumber(Port::Link, bed.portOffset()));
        directory.listen(QHostAddress(DirectoryAddress), 0);
        secureSide = secureConfiguration(CopyIdentity::loadOrCreate(bed.root() + QStringLiteral("/secure-peer")));
    }

    // The member's link to the peer, made again whenever it has gone: the
    // peer answers the member's poll with "<AJI>" and takes its link.
    QTcpSocket *memberLink()
    {
        if (link && link->state() == QAbstractSocket::ConnectedState)
            return link;
        delete link;
        link = nullptr;
        member->pollCycle().PollPeers();
        const QDeadlineTimer until(2000);
        while (!until.hasExpired() && !link) {
            runEvents(1);
            if (QTcpSocket *poll = peerControl.nextPendingConnection()) {
                poll->write("<AJI>");
                poll->flush();
                QObject::connect(poll, &QTcpSocket::disconnected, poll, &QObject::deleteLater);
            }
            link = peerLink.nextPendingConnection();
        }
        if (link)
            link->setParent(nullptr);
        return link;
    }

    // The peer is known, from its address, and invited to link in.
    void knowPeer()
    {
        RecordTree::Node *peer = node->users().FindUserNode(PeerId);
        if (!peer)
            peer = node->users().AddUserNode({PeerAddress, QStringLiteral("peer"), QString(), Greeting::ReachesUs,
                                              QStringLiteral("#"), PeerId, QString()});
        if (peer && peer->parent != node->users().localNetWork())
            node->users().model().setImage(peer, Greeting::InvitationAccepted);
        if (!node->users().FindUserNode(SecurePeerId))
            node->users().AddUserNode({SecurePeerAddress, QStringLiteral("secure peer"), QString(),
                                       Greeting::ReachesUs, QStringLiteral("#"), SecurePeerId, QString()});
    }

    int argc = 1;
    char name[16] = "fuzz_ports";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    TestBed bed;
    Node *node = nullptr;
    Node *member = nullptr;
    QTcpServer peerControl;
    QTcpServer peerLink;
    QTcpSocket *link = nullptr;
    QSslConfiguration secureSide; // the secure peer's own key
    SqliteDirectoryStore store{QStringLiteral(":memory:")};
    bool storeOpen = store.open();
    DirectoryService answering{store, 60000};
    DirectoryServer directory{answering};
};

// Made once and never destroyed: Qt's own globals go before static objects
// would, at the end of the run.
RunningCopy &copy()
{
    static RunningCopy *running = new RunningCopy;
    return *running;
}

void sendPieces(QTcpSocket &socket, const uint8_t *data, size_t size)
{
    for (const QByteArray &piece : fuzzPieces(data, size)) {
        socket.write(piece);
        socket.flush();
        QCoreApplication::processEvents();
        socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    runEvents(2);
    socket.readAll();
}

} // namespace

// The copies start before the first input, outside its time limit.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    copy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    RunningCopy &c = copy();
    c.knowPeer();
    const size_t where = data[0] % (std::size(Ports) + 3);
    if (where == std::size(Ports)) {
        if (QTcpSocket *link = c.memberLink())
            sendPieces(*link, data + 1, size - 1);
        return 0;
    }
    const bool secure = where == std::size(Ports) + 2;
    if (secure && size < 3)
        return 0;
    QSslSocket socket;
    socket.bind(QHostAddress(secure ? SecurePeerAddress : PeerAddress));
    if (secure) {
        socket.setSslConfiguration(c.secureSide);
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                         [&socket](const QList<QSslError> &errors) { socket.ignoreSslErrors(errors); });
        socket.connectToHostEncrypted(CopyAddress, portNumber(Port::Secure, c.bed.portOffset()), QString());
    } else if (where < std::size(Ports)) {
        socket.connectToHost(CopyAddress, portNumber(Ports[where], c.bed.portOffset()));
    } else {
        socket.connectToHost(DirectoryAddress, c.directory.serverPort());
    }
    const auto ready = [&] {
        return socket.state() == QAbstractSocket::ConnectedState && (!secure || socket.isEncrypted());
    };
    const QDeadlineTimer connecting(secure ? 3000 : 1000);
    while (!ready() && socket.state() != QAbstractSocket::UnconnectedState && !connecting.hasExpired())
        runEvents(1);
    if (!ready())
        return 0;
    if (secure) {
        socket.write(SecurePreamble::build(Ports[data[1] % std::size(Ports)], SecurePreamble::PlainLevel));
        sendPieces(socket, data + 2, size - 2);
    } else {
        sendPieces(socket, data + 1, size - 1);
    }
    // A reset leaves nothing waiting on this side, however many inputs run.
    socket.abort();
    runEvents(1);
    return 0;
}
