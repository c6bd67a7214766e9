/*
 * Runs two or more copies of the program on one machine, told apart by loopback address, and
 * checks the link by which a private copy lets a public one reach it. Most cases start from a
 * TestBed, which makes the nodes and in several cases links them with linkUp; the others put a raw
 * socket in place of one side and compare the exact bytes. Requests start with a click on the
 * public copy's linkHost, cross the link, and show up as signals, explorer rows or tree changes.
 * The network work finishes later, so results are awaited with QTRY macros or signal spies. Cases
 * share nothing but the constants and the helpers.
 */
#include "chat/core/ExpressMessages.h"
#include "chat/core/InfoCard.h"
#include "link/core/LinkHost.h"
#include "link/core/LinkMember.h"
#include "link/core/LinkPool.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/PollCycle.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2"); // public
const QString BobAddress = QStringLiteral("127.0.0.2");   // private

// Sorted, so that a comparison does not depend on the order in which the explorer lists its rows.
// An empty list gives an empty result, which also compares as "nothing shown yet" while a QTRY
// macro waits.
QStringList captions(Explorer &explorer)
{
    QStringList out;
    for (int i = 0; i < explorer.list().count(); ++i)
        out << explorer.list().rowAt(i)->caption;
    out.sort();
    return out;
}

// Counts by Mark, not by the length of the list: the pool holds its full set of connections even
// while idle, and a nonzero Mark is what tells a client in use from a free one.
int linksInUse(Node *member)
{
    int inUse = 0;
    for (const PeerSocket *s : member->linkPool().connections())
        inUse += s->Mark != 0;
    return inUse;
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Takes one link through its whole life: listing, card, message, call-back and removal all use
    // the same connection, so a request that broke the link would make the ones after it fail.
    void aMemberIsServedOverItsLink()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        bob->settings().name = QStringLiteral("Bob B.");
        // The markup is there to show that the card carries the interests as typed; the comparison
        // further down is made on bytes.
        bob->settings().interests = QStringLiteral("<b>jazz</b>");
        writeFile(bob->settings().shared_folder + QStringLiteral("notes.txt"), 5);
        QVERIFY(QDir(bob->settings().shared_folder).mkpath(QStringLiteral("music")));
        RecordTree::Node *member = bed.linkUp(alice, bob);
        QVERIFY(member);
        QCOMPARE(member->image, int(Greeting::ReachesUs));
        QVERIFY(alice->linkHost().link(member));
        // The single link occupies one client of bob's pool. The count returns to 0 after the
        // removal at the end.
        QCOMPARE(linksInUse(bob), 1);

        Explorer &explorer = alice->explorer();
        alice->linkHost().exploreKKClick(member);
        // The listing crosses the network, so the first comparisons may see an empty explorer; the
        // macro compares again until both names are there or its time runs out.
        QTRY_COMPARE(captions(explorer), (QStringList{"music", "notes.txt"}));
        RecordTree::Node *root = explorer.selected();
        QCOMPARE(root->text, QStringLiteral("bob"));
        QCOMPARE(root->rec.MissCount, Explorer::ViaLink);

        // The spy has to exist before the click, since it records only signals emitted after it
        // was made. The same order is kept for messages and calls below.
        QSignalSpy cards(&alice->linkHost(), &LinkHost::infoCardArrived);
        alice->linkHost().InfoKKClick(member);
        QVERIFY(cards.wait(5000));
        QCOMPARE(cards.at(0).at(0).toString(), QStringLiteral("bob"));
        // The expected bytes are built from bob's own settings: the first three characters of the
        // card text are dropped and "<INF>" takes their place, so the test follows any change in
        // the card's fields.
        QCOMPARE(cards.at(0).at(1).toByteArray(), "<INF>" + InfoCard::info_card_text(bob->settings()).mid(3));

        // The answer is queued before the click because the click itself asks for the text; a
        // later assignment would come after the prompt.
        bed.prompts(alice).textAnswers = {QStringLiteral("see <i>you</i>")};
        QSignalSpy messages(&bob->expressMessages(), &ExpressMessages::expressMessageArrived);
        alice->linkHost().ExpressKKClick(member);
        QVERIFY(messages.wait(5000));
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("alice"));
        QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("see <i>you</i>"));

        // Asked to call back: bob calls alice, whom his link serves.
        QSignalSpy calls(&bob->linkMember(), &LinkMember::chatCallRequested);
        alice->linkHost().ChatKKClick(member);
        QVERIFY(calls.wait(5000));
        // The signal carries the id of a node in bob's own tree, so alice is looked up there by
        // her machine identifier. An id from alice's tree would not be comparable.
        QCOMPARE(calls.at(0).at(0).toULongLong(), bob->users().FindUserNode(alice->settings().machine_id)->id);

        // Removed: regrouped, not deleted, nothing logged; bob's client is free.
        const int logged = alice->log().entries().size();
        // The log length is taken just before this click, so that the comparison below covers the
        // removal alone and not what the earlier requests may have logged.
        alice->linkHost().lanremClick(member);
        QCOMPARE(member->parent, alice->users().online());
        // The move in alice's tree is checked at once, but bob's client is freed only when the
        // closing reaches his side, hence the wait here.
        QTRY_COMPARE(linksInUse(bob), 0);
        QCOMPARE(alice->log().entries().size(), logged);
        QVERIFY(alice->users().FindUserNode(bob->settings().machine_id));
    }

    // Writes the message straight to the link socket instead of clicking, because the name in a
    // clicked message would be alice's own and the case needs a different one.
    void aMessageOverTheLinkShowsTheLinksUser()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        RecordTree::Node *member = bed.linkUp(alice, bob);
        QVERIFY(member);
        QSignalSpy messages(&bob->expressMessages(), &ExpressMessages::expressMessageArrived);

        // The public side's message names someone else: both names show.
        alice->linkHost().link(member)->write("<MXP><n>carol</n><c>hi</c>");
        QVERIFY(messages.wait(5000));
        // The link's user comes first and the name claimed in the message second, so a sender
        // cannot hide behind another name: alice claiming "carol" shows as "alice, as 'carol'".
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("alice, as 'carol'"));
        QCOMPARE(messages.at(0).at(1).toString(), QStringLiteral("hi"));
    }

    void thePrivateFolderOverTheLinkNeedsThePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("right") << QStringLiteral("secret") << QStringList{"diary.txt"} << QStringList{};
        QTest::newRow("wrong") << QStringLiteral("guess") << QStringList{}
                               << QStringList{"No Access, Password incorrect !!!"};
    }
    // Both rows follow the same path up to the click; they differ in the typed password, which is
    // compared with "secret" on bob's side of the link.
    void thePrivateFolderOverTheLinkNeedsThePassword()
    {
        QFETCH(QString, password);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, messages);
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        const QString privateFolder = bed.root() + QStringLiteral("/bob-private/");
        QVERIFY(QDir().mkpath(privateFolder));
        writeFile(privateFolder + QStringLiteral("diary.txt"), 3);
        bob->settings().private_folder = privateFolder;
        bob->settings().passw = QStringLiteral("secret");
        RecordTree::Node *member = bed.linkUp(alice, bob);
        QVERIFY(member);

        // Queued before privaKKClick, which prompts for the password.
        bed.prompts(alice).textAnswers = {password};
        Explorer &explorer = alice->explorer();
        alice->linkHost().privaKKClick(member);
        // An empty list of names marks the refused row. It cannot be awaited as an empty explorer,
        // because the explorer is empty before any answer comes too, so the status text is awaited
        // instead.
        if (shown.isEmpty()) {
            QTRY_COMPARE(explorer.statusText(), QStringLiteral("No access to user private folder"));
            QCOMPARE(explorer.top()->children.size(), size_t(0)); // the root asked for is gone
        } else {
            QTRY_COMPARE(captions(explorer), shown);
        }
        // Compared after the waits above, when the answer has been handled. For the right password
        // the expected list is empty, so a stray message fails the case as well.
        QCOMPARE(bed.prompts(alice).messagesShown, messages);
    }

    // Checks that a client taken from the pool is given back when its connection fails. Otherwise
    // each failed attempt would use up one of the pool's clients for good.
    void aLinkThatCannotBeMadeFreesItsClient()
    {
        TestBed bed;
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        bob->goClick();
        QTRY_VERIFY(bob->listeners().isListening(Port::Control)); // its own node heads "On line users" by then
        QCOMPARE(bob->linkPool().connections().size(), qsizetype(LinkPool::Size));
        // A public copy that invites at once and has no link port open.
        QTcpServer dave;
        QVERIFY(dave.listen(QHostAddress(QStringLiteral("127.0.1.9")), portNumber(Port::Control, bed.portOffset())));
        // dave is put in bob's tree by hand as a public user, so that PollPeers below has someone
        // to poll without a greeting first.
        bob->users().AddUserNode({QStringLiteral("127.0.1.9"), QStringLiteral("dave"), QString(), Greeting::PublicUser,
                                  QStringLiteral("#"), QStringLiteral("3F0000DA7E"), QString()});
        // Watches the first client, which relies on an idle pool handing out its first connection.
        // If the pool chose another one, the wait below would time out although the link had
        // failed as intended.
        QSignalSpy failed(bob->linkPool().connections().first(), &QAbstractSocket::errorOccurred);
        bob->pollCycle().PollPeers();
        QTRY_VERIFY(dave.hasPendingConnections());
        QTcpSocket *poll = dave.nextPendingConnection();
        QByteArray asked;
        // The macro evaluates this expression again and again, and readAll returns only the bytes
        // that are new. Appending them to asked lets a request that arrives in pieces still add up
        // to the whole.
        QTRY_COMPARE((asked += poll->readAll()), "<" + bob->settings().machine_id.toLatin1() + "><TZO>");
        // This invites bob to link in. He then connects to dave's link port, where nothing
        // listens, and the error the spy waits for follows.
        poll->write("<AJI>");
        QVERIFY(failed.wait(5000));
        QTRY_COMPARE(linksInUse(bob), 0);
    }

    // The counterpart of a removal by click: here the connection breaks under a member still in
    // use, and alice must both log it and drop the node from her tree.
    void aLostLinkLogsTheDepartureAndRemovesTheMember()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        RecordTree::Node *member = bed.linkUp(alice, bob);
        QVERIFY(member);
        const QString bobId = bob->settings().machine_id;
        // abort closes the socket at once and discards what is still unsent, so alice sees a lost
        // connection without any farewell. Idle clients are passed over.
        for (PeerSocket *s : bob->linkPool().connections())
            if (s->Mark != 0)
                s->abort();
        QTRY_VERIFY(!alice->users().FindUserNode(bobId));
        // By the time the node is gone the departure must already be logged, as constLast needs a
        // non-empty list. Only the end of the text is compared, so what stands before the name is
        // left open.
        QVERIFY(logTexts(alice).constLast().endsWith(QStringLiteral("bob Off-Line")));
        QCOMPARE(alice->log().entries().constLast().colour, LogColour::Silver);
        QCOMPARE(linksInUse(bob), 0);
    }

    // One row is accepted and the others each change one thing about it: the status, the address,
    // the identifier or the first bytes. A refusal can therefore be put down to that one
    // difference.
    void onlyAnInvitedCopyLinksInFromItsOwnAddress_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("accepted");
        const QByteArray hayana = "<HAYANA><3F0000DA7E>";
        QTest::newRow("invited, own address") << QStringLiteral("127.0.0.5") << 48 << hayana << true;
        QTest::newRow("never invited") << QStringLiteral("127.0.0.5") << 2 << hayana << false;
        QTest::newRow("invitation not yet answered") << QStringLiteral("127.0.0.5") << 47 << hayana << false;
        QTest::newRow("invited, another address") << QStringLiteral("127.0.0.6") << 48 << hayana << false;
        QTest::newRow("unknown identifier") << QStringLiteral("127.0.0.5") << 48 << QByteArray("<HAYANA><3F0000FFFF>")
                                            << false;
        // A well-formed request, but sent before the peer has said who it is, so it must close the
        // connection and not be answered.
        QTest::newRow("a command before naming itself") << QStringLiteral("127.0.0.5") << 48
                                                        << QByteArray("<XPL>\\</XPL>") << false;
        QTest::newRow("garbage") << QStringLiteral("127.0.0.5") << 48 << QByteArray("\x01\xff<HAYANA") << false;
        QTest::newRow("cut short") << QStringLiteral("127.0.0.5") << 48 << QByteArray("<HAYANA><3F0000DA7E") << false;
    }
    void onlyAnInvitedCopyLinksInFromItsOwnAddress()
    {
        QFETCH(QString, from);
        QFETCH(int, status);
        QFETCH(QByteArray, first);
        QFETCH(bool, accepted);
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY(alice->listeners().isListening(Port::Link));
        RecordTree::Node *dave = bed.greetAs(alice, QStringLiteral("127.0.0.5"), "dave", "3F0000DA7E");
        QVERIFY(dave);
        // With the status ReachesUs no invitation is made. For other values the image is first set
        // to ReachesUs, so that the click starts from the state of a copy that can be invited.
        if (status != Greeting::ReachesUs) {
            // Invited at 127.0.0.5, where it greeted from.
            alice->users().model().setImage(dave, Greeting::ReachesUs);
            alice->linkHost().lanaddClick(dave);
        }
        // Set after the click, since lanaddClick changes the image itself and would overwrite the
        // status the row asks for.
        alice->users().model().setImage(dave, status);
        // Makes the group exist even though no poll was answered here, so that a refused link
        // cannot be explained by a group that was not there.
        alice->users().ensureLocalNetWork();

        RawPeer peer(from);
        QVERIFY(peer.connectTo(AliceAddress, portNumber(Port::Link, bed.portOffset())));
        peer.send(first);
        if (accepted) {
            QTRY_COMPARE(dave->parent, alice->users().localNetWork());
            QCOMPARE(dave->image, int(Greeting::ReachesUs));
            // Requests go out on the link, exactly.
            alice->linkHost().exploreKKClick(dave);
            // Twelve bytes: five for the opening tag, one backslash for the top folder and six for
            // the closing tag. Reading exact lengths leaves any surplus byte to spoil the next
            // comparison.
            QCOMPARE(peer.readExactly(12), QByteArray("<XPL>\\</XPL>"));
            alice->linkHost().ChatKKClick(dave);
            QCOMPARE(peer.readExactly(5), QByteArray("<CHT>"));
            alice->linkHost().InfoKKClick(dave);
            QCOMPARE(peer.readExactly(5), QByteArray("<INF>"));
            bed.prompts(alice).textAnswers = {QStringLiteral("secret")};
            alice->linkHost().privaKKClick(dave);
            // One listing at a time: the second goes out once the first is answered.
            peer.send("<NFO>");
            // The password travels in angle brackets where a path would stand, 5 + 8 + 6 = 19
            // bytes for "secret". It was asked for while the first listing was open, so it is sent
            // only after "<NFO>" closes that one.
            QCOMPARE(peer.readExactly(19), QByteArray("<XPL><secret></XPL>"));
            peer.send("<NAX>"); // the answer ends that request
            bed.prompts(alice).textAnswers = {QStringLiteral("hi there")};
            alice->linkHost().ExpressKKClick(dave);
            const QByteArray message = "<MXP><n>alice</n><c>hi there</c>";
            QCOMPARE(peer.readExactly(message.size()), message);
        } else {
            // A refusal is a closed connection that leaves the record as it was: dave stays among
            // the online users, with the status the row gave him.
            QVERIFY(peer.waitForClosed());
            QCOMPARE(dave->parent, alice->users().online());
            QCOMPARE(dave->image, status);
        }
    }

    void theInvitationBelongsToTheAddressInvited_data()
    {
        QTest::addColumn<QString>("heldAtPoll");  // the node's address when the poll comes
        QTest::addColumn<QString>("pollFrom");
        QTest::addColumn<QString>("heldAtLink");  // the node's address when the link comes
        QTest::addColumn<QString>("linkFrom");
        QTest::addColumn<bool>("invited");        // the poll is answered "<AJI>"
        QTest::addColumn<bool>("linked");
        const QString invited = QStringLiteral("127.0.0.5");
        const QString stranger = QStringLiteral("127.0.0.6");
        QTest::newRow("the address invited polls and links in")
            << invited << invited << invited << invited << true << true;
        // A later greeting naming the user from elsewhere may move its node while the invitation stands.
        QTest::newRow("a stranger the node moved to before the poll")
            << stranger << stranger << stranger << stranger << false << false;
        QTest::newRow("a stranger naming the user") << invited << stranger << invited << stranger << false << false;
        QTest::newRow("a stranger the node moved to after the answer")
            << invited << invited << stranger << stranger << true << false;
    }
    void theInvitationBelongsToTheAddressInvited()
    {
        QFETCH(QString, heldAtPoll);
        QFETCH(QString, pollFrom);
        QFETCH(QString, heldAtLink);
        QFETCH(QString, linkFrom);
        QFETCH(bool, invited);
        QFETCH(bool, linked);
        const QByteArray id = "3F0000DA7E";
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY(alice->listeners().isListening(Port::Link));
        {
            // A copy behind a private address greets: it reaches us, we cannot reach it.
            RawPeer greeting(QStringLiteral("127.0.0.5"));
            QVERIFY(greeting.connectTo(AliceAddress, portNumber(Port::Control, bed.portOffset())));
            greeting.send("<oRv><NIC>dave<1>44</1><2>hi</2><3>" + id + "</3><4>#</4>");
            QVERIFY(greeting.readUntil("</4>").endsWith("</4>"));
        }
        RecordTree::Node *dave = nullptr;
        // The assignment serves as the condition: the lookup is repeated until the greeting has
        // been handled and the node exists, and dave then holds it.
        QTRY_VERIFY((dave = alice->users().FindUserNode(QString::fromLatin1(id))));
        QCOMPARE(dave->image, int(Greeting::ReachesUs));
        alice->linkHost().lanaddClick(dave);
        QCOMPARE(dave->image, int(Greeting::InvitationPending));

        dave->rec.Address = heldAtPoll;
        // A value other than zero makes the effect visible: an accepted poll resets the count to
        // 0, an ignored one leaves the 2.
        dave->rec.MissCount = 2;
        RawPeer poll(pollFrom);
        QVERIFY(poll.connectTo(AliceAddress, portNumber(Port::Control, bed.portOffset())));
        poll.send('<' + id + "><TZO>");
        if (invited) {
            QCOMPARE(poll.readExactly(5), QByteArray("<AJI>"));
            QCOMPARE(dave->image, int(Greeting::InvitationAccepted));
            QCOMPARE(dave->rec.MissCount, quint8(0));
            QVERIFY(alice->users().localNetWork());
        } else {
            // No answer, and nothing changed: still waiting for the address invited.
            QCOMPARE(poll.readExactly(5, 300), QByteArray());
            QCOMPARE(dave->image, int(Greeting::InvitationPending));
            QCOMPARE(dave->rec.MissCount, quint8(2));
            QVERIFY(!alice->users().localNetWork());
            alice->users().model().setImage(dave, Greeting::InvitationAccepted); // even were it accepted
            alice->users().ensureLocalNetWork();
        }

        dave->rec.Address = heldAtLink;
        RawPeer link(linkFrom);
        QVERIFY(link.connectTo(AliceAddress, portNumber(Port::Link, bed.portOffset())));
        link.send("<HAYANA><" + id + ">");
        if (linked) {
            QTRY_COMPARE(dave->parent, alice->users().localNetWork());
            // Being in the group is not enough: the request has to come out on this very socket,
            // which shows that the link was tied to the right member.
            alice->linkHost().exploreKKClick(dave);
            QCOMPARE(link.readExactly(12), QByteArray("<XPL>\\</XPL>"));
        } else {
            QVERIFY(link.waitForClosed());
            QCOMPARE(dave->parent, alice->users().online());
        }
    }
};

// Runs the cases under a QCoreApplication, so no display is needed, while the event loop that the
// sockets and waits depend on is still there.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
