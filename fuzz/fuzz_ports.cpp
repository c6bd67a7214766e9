// A running public copy as a peer reaches it: the input's first byte picks
// one of its ports, the rest arrives there in pieces from the address of a
// user the copy knows (and has invited to its NetWork), so that requests
// get past the sender checks into the handlers behind them.
#include "FuzzInput.h"
#include "app/core/Node.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>

namespace {

const QString CopyAddress = QStringLiteral("127.0.1.77");
const QString PeerAddress = QStringLiteral("127.0.1.78");
const QString PeerId = QStringLiteral("3F0000F022");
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
        s.board = true;
        node->goClick();
        const QDeadlineTimer until(10000);
        while (!node->listeners().isListening(Port::Board) && !until.hasExpired())
            runEvents(10);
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
    }

    int argc = 1;
    char name[16] = "fuzz_ports";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    TestBed bed;
    Node *node = nullptr;
};

RunningCopy &copy()
{
    static RunningCopy running;
    return running;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    RunningCopy &c = copy();
    c.knowPeer();
    const Port port = Ports[data[0] % std::size(Ports)];
    QTcpSocket socket;
    socket.bind(QHostAddress(PeerAddress));
    socket.connectToHost(CopyAddress, portNumber(port, c.bed.portOffset()));
    const QDeadlineTimer connecting(1000);
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState
           && !connecting.hasExpired())
        runEvents(1);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return 0;
    for (const QByteArray &piece : fuzzPieces(data + 1, size - 1)) {
        socket.write(piece);
        socket.flush();
        QCoreApplication::processEvents();
        socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    runEvents(2);
    socket.readAll();
    // A reset leaves nothing waiting on this side, however many inputs run.
    socket.abort();
    runEvents(1);
    return 0;
}
