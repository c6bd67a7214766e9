/*
 * Runs real copies over loopback and checks how they come to know each other, keep each other's
 * status current and drop each other. Each test builds one or two nodes in its own TestBed; where
 * exact bytes matter, the other side is a RawPeer or a bare QTcpServer that speaks the protocol by
 * hand. A greeting creates a user's record, polls then refresh its miss count and status, and
 * silence through three poll cycles removes it. So a user must be greeted or met before a test can
 * poll it, and results are read from the users tree, the log and the node's signals.
 */
#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PollCycle.h"
#include "net/core/Presence.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// Must stay equal to field <3> of BobGreeting: the tests send the greeting and then look the user
// up by this identifier.
const QByteArray BobId = "3F0000BEEF";
// The tag after <oRv> tells a private copy (<NIC>) from a public one (<NIK>), and the nickname
// follows it. Field <1> is the country code (44 is recorded as United Kingdom), <2> the user's
// message, <3> the identifier and <4> the board subject, where "#" means no board is announced.
// The tests vary it with replace(), so each replaced piece must occur just once.
const QByteArray BobGreeting = "<oRv><NIC>bob<1>44</1><2>hi there</2><3>3F0000BEEF</3><4>#</4>";

// A copy that has started: its listeners are open (no directory answers).
Node *startedNode(TestBed &bed, const QString &address, const QString &nick)
{
    Node *node = bed.addNode(address, nick);
    node->goClick();
    return node;
}

} // namespace

class TestPresence : public QObject
{
    Q_OBJECT
private:
    // Every raw socket and listener must use the bed's port offset, or it would miss the ports
    // that the bed's copies use.
    static quint16 control(TestBed &bed) { return portNumber(Port::Control, bed.portOffset()); }

    // bob greets `node` from 127.0.1.3 with a raw socket and goes.
    static void greetAsBob(TestBed &bed, Node *node, const QByteArray &greeting = BobGreeting)
    {
        // The answer is awaited before bob goes, so callers can look up his record at once without
        // polling for it. A QVERIFY that fails here returns from this helper only: the test is
        // marked failed, but its caller still runs on.
        RawPeer bob(QStringLiteral("127.0.1.3"));
        QVERIFY(bob.connectTo(node->state().OwnAddress(), control(bed)));
        bob.send(greeting);
        QVERIFY(!bob.readExactly(10).isEmpty());
    }

private Q_SLOTS:
    // Field by field, what bob sends must end up in his record, and what alice sends back must
    // follow her settings, which are therefore changed before he connects.
    void aGreetingIsAnsweredByteForByteAndRecorded()
    {
        TestBed bed;
        Node *alice = startedNode(bed, QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Settings &s = alice->settings();
        s.board = true;
        s.board_msg = QStringLiteral("chat here");
        s.uzer_mess = QStringLiteral("hello");

        RawPeer bob(QStringLiteral("127.0.1.3"));
        QVERIFY(bob.connectTo(QStringLiteral("127.0.1.2"), control(bed)));
        bob.send(BobGreeting);
        // The listening copy announces its board whenever it has one.
        const QByteArray expected = "<oRv><NIK>alice<1>" + s.country_code.toLatin1() + "</1><2>hello</2><3>"
            + s.machine_id.toLatin1() + "</3><4>chat here</4>";
        QCOMPARE(bob.readExactly(expected.size()), expected);

        RecordTree::Node *node = alice->users().FindUserNode(QString::fromLatin1(BobId));
        QVERIFY(node);
        QCOMPARE(node->parent, alice->users().online());
        QCOMPARE(node->text, QStringLiteral("bob"));
        QCOMPARE(node->image, int(Greeting::ReachesUs)); // a private peer seen by a public copy
        // The greeting carries no address, so this one can only come from the connection itself.
        QCOMPARE(node->rec.Address, QStringLiteral("127.0.1.3"));
        QCOMPARE(node->rec.UserMessage, QStringLiteral("hi there"));
        QCOMPARE(node->rec.Country, QStringLiteral("United Kingdom"));
        QCOMPARE(node->rec.BoardSubject, QStringLiteral("#"));
        // The nickname is padded to 19 columns: "bob" takes 3 and 16 spaces follow, which the
        // pattern below counts exactly after the [hh:mm] stamp.
        const QString online = QStringLiteral("bob                On Line.");
        QCOMPARE(logTexts(alice).filter(online).size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d\\] bob {16}On Line\\.$"))
                    .match(logTexts(alice).filter(online).constFirst()).hasMatch());
        QCOMPARE(alice->log().entries().constLast().colour, LogColour::Lime);

        // The same greeting again adds and logs nothing; a new nickname shows.
        greetAsBob(bed, alice, QByteArray(BobGreeting).replace("bob", "robert"));
        // Two children are alice's own node and bob's. A second record for the same identifier
        // would make three; instead the old node is kept, and its text changes to the new
        // nickname.
        QCOMPARE(alice->users().online()->children.size(), size_t(2));
        QCOMPARE(node->text, QStringLiteral("robert"));
        QCOMPARE(logTexts(alice).filter(QStringLiteral("On Line.")).size(), 1);
    }

    void boardSubjectsAndFavourites()
    {
        TestBed bed;
        Node *alice = startedNode(bed, QStringLiteral("127.0.0.2"), QStringLiteral("alice")); // private
        alice->settings().brlog = true;
        // The favourite is stored by identifier before bob has ever been seen, so his first
        // greeting has to place him under favourites rather than under online.
        alice->settings().addFavourite(QString::fromLatin1(BobId));
        QSignalSpy flashed(alice, &Node::newUserAnnounced);
        QSignalSpy resumed(alice, &Node::userReachable);
        greetAsBob(bed, alice, QByteArray(BobGreeting).replace("<4>#</4>", "<4>Jazz</4>"));
        RecordTree::Node *node = alice->users().FindUserNode(QString::fromLatin1(BobId));
        QVERIFY(node);
        QCOMPARE(node->parent, alice->users().favourites());
        QCOMPARE(node->image, int(Greeting::PrivateBoard));
        QCOMPARE(logTexts(alice).constLast(),
                 QStringLiteral("bob's Board subject :\r\nJazz\r\n") + QString(51, QLatin1Char('-')));
        QCOMPARE(alice->log().entries().constLast().colour, LogColour::Aqua);
        // One greeting announces the user once, with the nickname as the first argument of the
        // signal.
        QCOMPARE(flashed.count(), 1);
        QCOMPARE(flashed.at(0).at(0).toString(), QStringLiteral("bob"));
        // Reachable once bob, having read the answer, has hung up.
        QTRY_COMPARE(resumed.count(), 1);
    }

    void requestsFromStrangersAreClosedUnanswered_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("unknown identifier") << QStringLiteral("127.0.1.3") << QByteArray("<3F00001234><INF>");
        QTest::newRow("known identifier, other address") << QStringLiteral("127.0.1.4") << QByteArray("<3F0000BEEF><TZO>");
        QTest::newRow("garbage") << QStringLiteral("127.0.1.3") << QByteArray("\x01\x02 hello");
    }
    void requestsFromStrangersAreClosedUnanswered()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, request);
        TestBed bed;
        Node *alice = startedNode(bed, QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        greetAsBob(bed, alice);
        RecordTree::Node *bob = alice->users().FindUserNode(QString::fromLatin1(BobId));
        // A failed status and a miss count of 2 make a wrongly accepted request visible, since a
        // poll that is accepted sets the count to 0 and turns PollFailed into Firewalled.
        alice->users().model().setImage(bob, Greeting::PollFailed);
        bob->rec.MissCount = 2;

        RawPeer stranger(from);
        QVERIFY(stranger.connectTo(QStringLiteral("127.0.1.2"), control(bed)));
        stranger.send(request);
        QVERIFY(stranger.waitForClosed());
        // The close came first, so this collects whatever was sent before it; a single byte would
        // count as an answer.
        QVERIFY(stranger.readUntilClosed(100).isEmpty());
        QCOMPARE(bob->rec.MissCount, quint8(2));
        QCOMPARE(bob->image, int(Greeting::PollFailed));
    }

    // One poll from bob's own address has a different effect for each status he may hold. The
    // cases share one node and one bed, so each sets the status and the miss count anew before it
    // connects.
    void pollsChangeStatusesAndAnswerAsTheirStatusSays()
    {
        TestBed bed;
        Node *alice = startedNode(bed, QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        greetAsBob(bed, alice);
        RecordTree::Node *bob = alice->users().FindUserNode(QString::fromLatin1(BobId));
        RecordTree &model = alice->users().model();
        const QByteArray poll = TaggedText::IdentityPrefix(BobId, "<TZO>");
        // Invited at the address it polls from, as "Add to my NetWork" remembers it.
        bob->rec.InvitedAddress = bob->rec.Address;

        struct Case {
            int before;
            // The read asks for one byte more than this and gives up after 300 ms. For "<SDD>" it
            // asks for 6 bytes and must come back with 5, so a surplus byte fails the comparison.
            QByteArray answer;
            int after;
        };
        const QList<Case> cases = {
            {Greeting::PollFailed, "", Greeting::Firewalled},
            {Greeting::ReachesUs, "<SDD>", Greeting::ReachesUs},
            {Greeting::InvitationPending, "<AJI>", Greeting::InvitationAccepted},
            {Greeting::PublicUser, "", Greeting::PublicUser},
        };
        for (const Case &c : cases) {
            model.setImage(bob, c.before);
            // A count other than 0 is needed here: its return to 0 is the sign that the poll has
            // been handled, and the status is compared straight after it without another wait.
            bob->rec.MissCount = 2;
            RawPeer peer(QStringLiteral("127.0.1.3"));
            QVERIFY(peer.connectTo(QStringLiteral("127.0.1.2"), control(bed)));
            peer.send(poll);
            QTRY_COMPARE(bob->rec.MissCount, quint8(0));
            QCOMPARE(bob->image, c.after);
            // Exactly the answer, and the connection is left open.
            QCOMPARE(peer.readExactly(c.answer.size() + 1, 300), c.answer);
            QCOMPARE(peer.socket().state(), QAbstractSocket::ConnectedState);
        }
        // The group was made by the InvitationPending case above, when the poll turned that
        // invitation into an accepted one.
        RecordTree::Node *network = alice->users().localNetWork();
        QVERIFY(network);
        QCOMPARE(network->text, QStringLiteral("Local NetWork"));
        QCOMPARE(network->image, 49);
        QCOMPARE(alice->users().home()->children.front().get(), network);

        // A second accepted invitation does not make a second group.
        model.setImage(bob, Greeting::InvitationPending);
        RawPeer again(QStringLiteral("127.0.1.3"));
        QVERIFY(again.connectTo(QStringLiteral("127.0.1.2"), control(bed)));
        again.send(poll);
        QCOMPARE(again.readExactly(5), QByteArray("<AJI>"));
        QCOMPARE(alice->users().home()->children.size(), size_t(3));

        // "<LLA>": the peer's link pool is full.
        RawPeer busy(QStringLiteral("127.0.1.3"));
        QVERIFY(busy.connectTo(QStringLiteral("127.0.1.2"), control(bed)));
        busy.send(TaggedText::IdentityPrefix(BobId, "<LLA>"));
        // The last accepted invitation had left another status, so the change to ReachesUs shows
        // that the message was handled, and only then is the log read.
        QTRY_COMPARE(bob->image, int(Greeting::ReachesUs));
        QVERIFY(logTexts(alice).constLast().endsWith(QStringLiteral("[bob] is busy ..., try later")));
        QCOMPARE(alice->log().entries().constLast().colour, LogColour::White);
    }

    // The second column packs the greeting's tag and board subject into one value, split at "|" in
    // the test: "<NIK>|Jazz" gives tb[0] "<NIK>" and tb[1] "Jazz".
    void ourGreetingAndTheAnswerWeRecord_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QByteArray>("tagAndBoard");
        QTest::newRow("public copy announces its board") << QStringLiteral("127.0.1.2") << QByteArray("<NIK>|Jazz");
        QTest::newRow("private copy keeps it to itself") << QStringLiteral("127.0.0.2") << QByteArray("<NIC>|#");
    }
    // Both rows switch the board on with the same subject, so the difference in the bytes comes
    // from alice's address alone. Here alice opens the connection, and dave is a plain listener on
    // the control port.
    void ourGreetingAndTheAnswerWeRecord()
    {
        QFETCH(QString, own);
        QFETCH(QByteArray, tagAndBoard);
        TestBed bed;
        Node *alice = startedNode(bed, own, QStringLiteral("alice"));
        alice->settings().board = true;
        alice->settings().board_msg = QStringLiteral("Jazz");
        QTcpServer dave;
        QVERIFY(dave.listen(QHostAddress(QStringLiteral("127.0.1.5")), control(bed)));

        alice->greeter().greet(QStringLiteral("127.0.1.5"));
        QTRY_VERIFY(dave.hasPendingConnections());
        QTcpSocket *conn = dave.nextPendingConnection();
        const QList<QByteArray> tb = tagAndBoard.split('|');
        const QByteArray expected = "<oRv>" + tb[0] + "alice<1>" + alice->settings().country_code.toLatin1()
            + "</1><2>" + alice->settings().uzer_mess.toLatin1() + "</2><3>" + alice->settings().machine_id.toLatin1()
            + "</3><4>" + tb[1] + "</4>";
        // Waits for the full length before reading, as the greeting may arrive in pieces.
        QTRY_COMPARE(conn->bytesAvailable(), qint64(expected.size()));
        QCOMPARE(conn->readAll(), expected);

        conn->write("<oRv><NIC>dave<1>1</1><2>m</2><3>3F0000DA7E</3><4>subj</4>");
        QTRY_VERIFY(alice->users().FindUserNode(QStringLiteral("3F0000DA7E")));
        RecordTree::Node *node = alice->users().FindUserNode(QStringLiteral("3F0000DA7E"));
        QCOMPARE(node->image, int(Greeting::PrivateBoard)); // it answered us: reachable
        QCOMPARE(node->rec.Address, QStringLiteral("127.0.1.5"));
        // An answer to our own greeting is logged with the stamp [--.--] in place of a time. The
        // padding is the same: "dave" takes 4 columns and 15 spaces fill up to 19.
        QCOMPARE(logTexts(alice).filter(QStringLiteral("On Line.")),
                 QStringList{QStringLiteral("[--.--] dave               On Line.")});
        // The greeting connection ends by itself after ten ticks.
        QTRY_COMPARE(conn->state(), QAbstractSocket::UnconnectedState);
    }

    void anAnswerOfAnotherKindIsIgnored()
    {
        TestBed bed;
        Node *alice = startedNode(bed, QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        QTcpServer eve;
        QVERIFY(eve.listen(QHostAddress(QStringLiteral("127.0.1.6")), control(bed)));
        alice->greeter().greet(QStringLiteral("127.0.1.6"));
        QTRY_VERIFY(eve.hasPendingConnections());
        QTcpSocket *conn = eve.nextPendingConnection();
        conn->write("<oRv><XXX>eve<1>1</1><2>m</2><3>3F0000EEEE</3><4>#</4>");
        // The end of the connection is awaited first. Without that, the missing record below could
        // merely mean that the answer had not been read yet.
        QTRY_COMPARE(conn->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!alice->users().FindUserNode(QStringLiteral("3F0000EEEE")));
    }

    void pollsSendTheirBytesAndSilentPeersGoAtTheThirdSweep()
    {
        TestBed bed;
        Node *alice = startedNode(bed, QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        QSignalSpy status(alice, &Node::usersStatusChanged);
        // With <NIK> bob is recorded as a public user, the status that the polls below start from.
        greetAsBob(bed, alice, QByteArray(BobGreeting).replace("<NIC>", "<NIK>"));
        RecordTree::Node *bob = alice->users().FindUserNode(QString::fromLatin1(BobId));
        QCOMPARE(bob->image, int(Greeting::PublicUser));

        // bob listens: the poll is the 17-byte request and a public poller hangs up.
        auto listener = std::make_unique<QTcpServer>();
        QVERIFY(listener->listen(QHostAddress(QStringLiteral("127.0.1.3")), control(bed)));
        alice->pollCycle().PollPeers();
        QTRY_VERIFY(listener->hasPendingConnections());
        QTcpSocket *conn = listener->nextPendingConnection();
        QTRY_COMPARE(conn->state(), QAbstractSocket::UnconnectedState);
        // Bytes already received stay readable after the other side has hung up. A ten-character
        // identifier in its brackets makes 12 bytes, and "<TZO>" adds 5, which gives the 17.
        QCOMPARE(conn->readAll(), TaggedText::IdentityPrefix(alice->settings().machine_id.toLatin1(), "<TZO>"));
        QCOMPARE(bob->rec.MissCount, quint8(0));
        // The count includes alice's own node, so bob makes it 2, and it falls back to 1 once he
        // is removed.
        QCOMPARE(status.constLast().at(0).toString(), QStringLiteral("2 : Users On Line"));

        // bob falls silent: the failed poll marks him, and the third sweep removes him.
        listener.reset();
        // Bob has to be present before each of the three calls and gone right after the last, so
        // the removal happens inside the third PollPeers. Only the first cycle waits, for the
        // refused connection to be noticed. The pointer must not be used after the loop, because
        // his node has left the tree.
        for (int cycle = 1; cycle <= 3; ++cycle) {
            QVERIFY(alice->users().FindUserNode(QString::fromLatin1(BobId)));
            alice->pollCycle().PollPeers();
            if (cycle == 1)
                QTRY_COMPARE(bob->image, int(Greeting::PollFailed));
        }
        QVERIFY(!alice->users().FindUserNode(QString::fromLatin1(BobId)));
        QCOMPARE(logTexts(alice).filter(QStringLiteral("Off-Line.")).size(), 1);
        QVERIFY(logTexts(alice).constLast().endsWith(QStringLiteral("] bob                Off-Line.")));
        QCOMPARE(alice->log().entries().constLast().colour, LogColour::Silver);
        QCOMPARE(status.constLast().at(0).toString(), QStringLiteral("1 : Users On Line"));
        // The own node is never swept.
        for (int cycle = 0; cycle < 4; ++cycle)
            alice->pollCycle().PollPeers();
        QCOMPARE(alice->users().online()->children.size(), size_t(1));
    }

    // Two copies cut apart for longer than three cycles drop each other;
    // once the cut ends, the next cycle of either brings both back.
    void copiesCutApartFindEachOtherAgain()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        QVERIFY(bed.meet({alice, bob}));
        const QString aliceId = alice->settings().machine_id;
        const QString bobId = bob->settings().machine_id;

        // Only the listeners are stopped: both copies keep running and polling, but neither can be
        // reached.
        for (Node *n : {alice, bob})
            n->listeners().StopListeners();
        for (int cycle = 0; cycle < 3; ++cycle) {
            alice->pollCycle().PollPeers();
            bob->pollCycle().PollPeers();
            // Accepts either outcome because the record may disappear during this cycle. The user
            // is looked up by identifier each time, as a kept node pointer would not outlive the
            // removal.
            QTRY_VERIFY(!alice->users().FindUserNode(bobId)
                        || alice->users().FindUserNode(bobId)->image == Greeting::PollFailed);
            QTRY_VERIFY(!bob->users().FindUserNode(aliceId)
                        || bob->users().FindUserNode(aliceId)->image == Greeting::PollFailed);
        }
        QVERIFY(!alice->users().FindUserNode(bobId));
        QVERIFY(!bob->users().FindUserNode(aliceId));

        // StartListeners returns a text that is empty on success, and the ports must be the same
        // as before for the other copy to find them.
        for (Node *n : {alice, bob})
            QVERIFY(n->listeners().StartListeners(true, n->config().address, bed.portOffset()).isEmpty());
        // Only alice runs a cycle, yet both trees have to regain the other: bob records her when
        // she contacts him, and she records him from his answer.
        alice->pollCycle().PollPeers();
        QTRY_VERIFY(alice->users().FindUserNode(bobId) && bob->users().FindUserNode(aliceId));
        QCOMPARE(alice->users().FindUserNode(bobId)->image, int(Greeting::PublicUser));
        QCOMPARE(bob->users().FindUserNode(aliceId)->image, int(Greeting::PublicUser));
    }

    // A user whose poll failed is not polled, but greeted: when it answers,
    // its status comes back.
    void aUserWhosePollFailedIsGreetedBack()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        QVERIFY(bed.meet({alice, bob}));
        RecordTree::Node *node = alice->users().FindUserNode(bob->settings().machine_id);
        // A single failed cycle is fewer than the three that remove a user, so the same node stays
        // in the tree and the pointer remains valid to the end.
        bob->listeners().StopListeners();
        alice->pollCycle().PollPeers();
        QTRY_COMPARE(node->image, int(Greeting::PollFailed));
        QVERIFY(bob->listeners().StartListeners(true, bob->config().address, bed.portOffset()).isEmpty());
        // The listeners are open again before this cycle, so the greeting it sends can be
        // answered.
        alice->pollCycle().PollPeers();
        QTRY_COMPARE(node->image, int(Greeting::PublicUser));
        QCOMPARE(node->rec.MissCount, quint8(0));
    }
};

// Runs with a core application and needs no display. The class is declared in this source file, so
// its moc output has to be included below for the test to link.
QTEST_GUILESS_MAIN(TestPresence)
#include "tst_presence.moc"
