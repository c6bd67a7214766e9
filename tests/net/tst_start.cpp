/*
 * Starts and ends whole nodes on loopback addresses through goClick and close, then checks what
 * that leaves behind: open ports, the users tree, the log and the files on disk. Each test has its
 * own TestBed, which creates the node and gives the offset that is added to port numbers. The
 * first test also probes the ports with real connections. Folder prompts get scripted answers, so
 * a start that would ask the user runs unattended.
 */
#include "app/core/Node.h"
#include "link/core/LinkPool.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/UsersTree.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QTcpServer>
#include <QTest>

namespace {

// A new Port value has to be added here as well, or the loops below will not notice whether it is
// open or closed.
const QList<Port> AllPorts{Port::Control, Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing};

// Probes by connecting instead of asking Listeners, so the result also covers the address a port
// is bound to.
bool accepts(const QString &address, Port port, int offset)
{
    RawPeer peer(QStringLiteral("127.0.0.1"));
    return peer.connectTo(address, portNumber(port, offset), 2000);
}

} // namespace

class TestStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listenersFollowTheClassOfTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        QTest::newRow("public") << QStringLiteral("127.0.1.2") << true;
        QTest::newRow("private") << QStringLiteral("127.0.0.2") << false;
    }
    void listenersFollowTheClassOfTheAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        TestBed bed;
        Node *node = bed.addNode(address, QStringLiteral("alice"));
        node->goClick();
        // While starting, a second press does nothing.
        node->goClick();
        // One child means the second press has not added the own user again.
        QCOMPARE(node->users().online()->children.size(), size_t(1));

        QCOMPARE(node->state().OwnAddress(), address);
        QCOMPARE(node->state().IsPublic(), isPublic);
        QCOMPARE(node->state().startState(), CopyState::StartState::Starting);
        QCOMPARE(node->state().statusLine(), QStringLiteral("Initializing, please wait ..."));
        const QList<Port> open = Listeners::portsFor(isPublic);
        // Goes through the closed ports too: a port that accepts without being in the list fails
        // the test just like a listed one that refuses.
        for (Port port : AllPorts)
            QCOMPARE(accepts(address, port, bed.portOffset()), open.contains(port));
        // Bound to the given address only.
        QVERIFY(!accepts(QStringLiteral("127.0.0.1"), Port::Control, bed.portOffset()));

        // A private copy has its ten link connections ready, none in use.
        QCOMPARE(node->linkPool().connections().size(), isPublic ? 0 : LinkPool::Size);
        for (PeerSocket *s : node->linkPool().connections()) {
            QCOMPARE(s->Mark, quint8(0));
            QVERIFY(!s->isUp());
        }

        UsersTree &users = node->users();
        QCOMPARE(users.online()->children.size(), size_t(1));
        const RecordTree::Node *own = users.online()->children.front().get();
        QCOMPARE(own->text, QStringLiteral("alice"));
        QCOMPARE(own->image, 4);
        QCOMPARE(own->rec.Address, address);
        QCOMPARE(own->rec.MachineId, node->settings().machine_id);
        QCOMPARE(own->rec.BoardSubject, node->settings().board_msg);
        QVERIFY(users.online()->expanded);
        // Compared by pointer, so the lookup has to return the node in the tree and not an equal
        // one.
        QCOMPARE(users.FindUserNode(node->settings().machine_id), own);

        const EventLog::Entry starting = node->log().entries().constFirst();
        // The inner parentheses keep the comma within the braces from splitting the macro's
        // arguments.
        QCOMPARE(starting.lines, (QStringList{QString(), QStringLiteral("Starting ...")}));
        QCOMPARE(starting.colour, LogColour::White);
    }

    void aPortInUseIsLoggedInSilverAndTheOthersOpen()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.3"));
        // Takes the Listing port on the node's own address before the start, so the node's attempt
        // to open it fails. It has to live until the checks are done, since its destructor frees
        // the port again.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress(QStringLiteral("127.0.1.3")), portNumber(Port::Listing, bed.portOffset())));
        node->goClick();
        const QString expected = QStringLiteral("Port %1 could not be opened").arg(portNumber(Port::Listing, bed.portOffset()));
        bool logged = false;
        // The entry's lines are joined before the search, so the message may stand in whichever
        // line of a silver entry.
        for (const EventLog::Entry &e : node->log().entries())
            logged = logged || (e.colour == LogColour::Silver && e.lines.join(QString()).contains(expected));
        QVERIFY(logged);
        QVERIFY(!node->listeners().isListening(Port::Listing));
        // These five and Listing make up AllPorts, so one failed port must not keep the others
        // from opening.
        for (Port port : {Port::Control, Port::Chat, Port::Transfer, Port::Link, Port::LinkTransfer})
            QVERIFY(node->listeners().isListening(port));
        QCOMPARE(node->users().online()->children.size(), size_t(1));
    }

    void startAsksForMissingFoldersUntilBothExist()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        // One setting names a folder that isn't there and the other is empty; the start has to
        // deal with both kinds of missing folder.
        node->settings().shared_folder = QStringLiteral("/nonexistent/shared/");
        node->settings().downloads_folder.clear();
        ScriptedPrompts &prompts = bed.prompts(node);
        const QString chosen = bed.root() + QStringLiteral("/picked");
        QVERIFY(QDir().mkpath(chosen));
        // Cancelled once: the chooser comes back.
        prompts.folderAnswers = {QString(), chosen};
        node->goClick();
        QCOMPARE(prompts.promptsSeen,
                 (QStringList{QStringLiteral("Please, select a folder to share"), QStringLiteral("Please, select a folder to share")}));
        QCOMPARE(node->settings().shared_folder, chosen + QStringLiteral("/"));
        // The downloads folder is not asked for but derived from the picked one: "/picked" gives
        // "/picked/" as the shared folder and "/picked/@_Downloads/" below it.
        QCOMPARE(node->settings().downloads_folder, chosen + QStringLiteral("/@_Downloads/"));
        QVERIFY(node->listeners().isListening(Port::Control));
    }

    void endingWhileAPickerIsOpenStopsAskingAndSaves()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        node->settings().shared_folder = QStringLiteral("/nonexistent/shared/");
        node->settings().nick_name = QStringLiteral("leaving");
        ScriptedPrompts &prompts = bed.prompts(node);
        // A termination signal arrives while the chooser is open: the
        // program ends, and the chooser returns as if cancelled.
        prompts.whileChoosing = [node] { node->close(); };
        // close() runs nested inside this call, while the prompt is still open. When the prompt
        // returns, the start has to notice that the node has ended, and neither ask again nor open
        // its listeners.
        node->goClick();
        QCOMPARE(prompts.promptsSeen, QStringList{QStringLiteral("Please, select a folder to share")});
        QVERIFY(!node->listeners().isListening(Port::Control));
        QFile ini(node->config().iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The line breaks on both sides make this match a whole line of the file, not a part of a
        // longer key or value.
        QVERIFY(ini.readAll().contains("\r\nnick_name=leaving\r\n"));
    }

    void closingSavesTheSettingsAndClosesTheListeners()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        node->settings().save_log = true;
        node->firstShown();
        node->goClick();
        node->close();
        for (Port port : AllPorts)
            QVERIFY(!node->listeners().isListening(port));
        // isListening gives the node's own view; a refused connection confirms that the port was
        // really released.
        QVERIFY(!accepts(QStringLiteral("127.0.1.2"), Port::Control, bed.portOffset()));
        QFile ini(node->config().iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // No nick name was passed to addNode here, and the one saved is "user-" followed by the
        // address.
        QVERIFY(ini.readAll().contains("\r\nnick_name=user-127.0.1.2\r\n"));
        QFile log(node->config().logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("  Orvane 0.99.02  -  build 001\r\n"));
        QVERIFY(text.contains("\r\nStarting ..."));
    }
};

QTEST_GUILESS_MAIN(TestStart)
#include "tst_start.moc"
