/*
 * Runs whole copies on loopback addresses against a real directory process and watches them find,
 * keep and lose each other. Copies check in, fetch the list and greet the addresses on it; the
 * tests observe this through start states, the users tree and the event log. Further cases cover a
 * directory that is down at first, a private copy left without peers, and the parsing of list
 * answers. Nearly everything happens through the event loop, so most checks poll with a timeout
 * instead of comparing at once.
 */
#include "net/core/DirectoryCodec.h"
#include "net/core/Discovery.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PollCycle.h"
#include "net/core/UsersTree.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/TestBed.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Counts log entries, not occurrences: an entry holding the needle twice counts once. Its lines
// are joined first, so a needle may also span a line break.
int countLines(Node *node, const QString &needle)
{
    int n = 0;
    for (const EventLog::Entry &e : node->log().entries())
        n += e.lines.join(QStringLiteral("\r\n")).contains(needle) ? 1 : 0;
    return n;
}

// The status is the image of the peer's entry in the viewer's tree, found by machine identifier;
// -1 means the viewer has no such entry.
int statusOf(Node *viewer, Node *peer)
{
    const RecordTree::Node *n = viewer->users().FindUserNode(peer->settings().machine_id);
    return n ? n->image : -1;
}

// Blocks for up to 10 seconds while the spy runs the event loop. deleteLater only takes effect in
// a later event loop pass, so reading the reply after it still works. A request that times out
// returns whatever has arrived, possibly nothing, and the caller's check on the content then
// fails.
QByteArray fetch(const QString &url)
{
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(10000);
    reply->deleteLater();
    return reply->readAll();
}

} // namespace

class TestNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, including the parsing test that needs no
        // process.
        if (DirectoryProcess::binary().isEmpty())
            QSKIP("orvane-directory is not built");
    }

    void threeCopiesFindEachOtherThroughTheDirectory_data()
    {
        QTest::addColumn<QStringList>("directoryOptions");
        QTest::addColumn<int>("staleListed");
        QTest::newRow("whole list") << QStringList{} << 0;
        // The copies that check in last are the ones listed, so a bound as
        // small as the network still brings it together past stale entries.
        QTest::newRow("three most recent of ten") << QStringList{"--max-list", "3"} << 7;
    }

    void threeCopiesFindEachOtherThroughTheDirectory()
    {
        QFETCH(QStringList, directoryOptions);
        QFETCH(int, staleListed);
        TestBed bed(0.01);
        DirectoryProcess directory;
        QVERIFY(directory.start(bed.root() + QStringLiteral("/dir.sqlite"), 86400, 0,
                                QStringLiteral("127.0.0.1"), directoryOptions));
        for (int i = 0; i < staleListed; ++i) {
            const QByteArray gone = "127.0.1." + QByteArray::number(200 + i);
            QVERIFY(fetch(directory.baseUrl() + QStringLiteral("orvlist?os=update_v09902&IDN=")
                          + QString::fromLatin1(DirectoryCodec::ScrambleNumber(DirectoryCodec::AddressToNumber(gone))))
                        .contains("TzzEnd"));
        }
        bed.setDirectories({directory.baseUrl()});
        Node *a = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("pub-a"));
        Node *b = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("pub-b"));
        Node *c = bed.addNode(QStringLiteral("127.0.0.2"), QStringLiteral("priv-c"));
        // Each copy must be running before the next one starts, so a later copy finds the earlier
        // ones already listed. With seven stale entries and a bound of three, the last three
        // check-ins are a, b and c.
        for (Node *n : {a, b, c}) {
            n->goClick();
            QTRY_COMPARE_WITH_TIMEOUT(n->state().startState(), CopyState::StartState::Running, 15000);
            QCOMPARE(n->state().statusLine(), QStringLiteral(" Ready ..."));
            QCOMPARE(countLines(n, QStringLiteral("Ok.")), 1);
        }
        QCOMPARE(a->state().statusIcon(), 1);
        QCOMPARE(c->state().statusIcon(), 2);
        // Public copies poll less often than private ones.
        QCOMPARE(a->pollCycle().refreshInterval(), bed.timings().refreshPublic);
        QCOMPARE(c->pollCycle().refreshInterval(), bed.timings().refreshPrivate);

        // Public copies see the private one as 2; the private one sees them as 1.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(a, b), int(Greeting::PublicUser), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(b, a), int(Greeting::PublicUser), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(a, c), int(Greeting::ReachesUs), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(b, c), int(Greeting::ReachesUs), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(c, a), int(Greeting::PublicUser), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(c, b), int(Greeting::PublicUser), 10000);
        for (Node *n : {a, b, c}) {
            // The tree also holds the copy itself, hence three entries but only two "On Line."
            // messages.
            QCOMPARE(n->users().online()->children.size(), size_t(3));
            QCOMPARE(countLines(n, QStringLiteral("On Line.")), 2);
        }

        // The directory lists all three.
        const QByteArray list = fetch(directory.baseUrl() + QStringLiteral("orvlist?os=09902"));
        for (Node *n : {a, b, c})
            QVERIFY2(list.contains(DirectoryCodec::ScrambleNumber(DirectoryCodec::AddressToNumber(n->state().OwnAddress().toLatin1()))),
                     list.constData());

        // Refresh cycles keep everyone: polls reach their peers.
        for (int cycle = 0; cycle < 4; ++cycle) {
            // A fresh spy each round makes the wait end on a new signal, not on one already
            // counted.
            QSignalSpy swept(a, &Node::usersStatusChanged);
            QVERIFY(swept.wait(5000));
        }
        QCOMPARE(a->users().online()->children.size(), size_t(3));
        QCOMPARE(countLines(a, QStringLiteral("Off-Line.")), 0);

        // A copy that ends is swept from the others with one silver line.
        b->close();
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(a, b) == -1, 15000);
        // The needle includes the nickname and its padding, so only b's own line matches; a count
        // of one also rules out a repeated message.
        QCOMPARE(countLines(a, QStringLiteral("pub-b              Off-Line.")), 1);
    }

    void noDirectoryFailsAndASecondStartSucceedsOnceItIsUp()
    {
        TestBed bed(0.01);
        // Nothing listens on this port yet, so requests to it fail. The number is kept because the
        // directory started later must appear at the very address the copy already has.
        const quint16 port = TestBed::freePort();
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        // The same address three times gives the copy three tries, each of which must fail before
        // the start does.
        bed.setDirectories({base, base, base});
        Node *a = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("pub-a"));
        QSignalSpy states(&a->state(), &CopyState::startStateChanged);
        a->goClick();
        QTRY_COMPARE_WITH_TIMEOUT(a->state().startState(), CopyState::StartState::Failed, 15000);
        QCOMPARE(a->state().statusLine(), QStringLiteral("end."));
        QVERIFY(!a->state().Started());
        QCOMPARE(countLines(a, QStringLiteral("Users check could not be resolved.")), 1);
        // Each of the three tries found no connectivity.
        QCOMPARE(countLines(a, QStringLiteral("Please, check internet connection !!!")), 3);
        // The index has moved past the last of the three addresses, 0 to 2. The second start has
        // to begin at 0 again, which is checked further down.
        QCOMPARE(a->discovery().directoryIndex(), 3);

        DirectoryProcess directory;
        QVERIFY(directory.start(bed.root() + QStringLiteral("/dir.sqlite"), 86400, port));
        a->goClick();
        QTRY_COMPARE_WITH_TIMEOUT(a->state().startState(), CopyState::StartState::Running, 15000);
        QVERIFY(a->state().Started());
        QCOMPARE(a->discovery().directoryIndex(), 0);
        // The only entry is the copy's own, as no other copy has checked in.
        QCOMPARE(a->users().online()->children.size(), size_t(1));
        // Running: a third press does nothing.
        const int before = a->log().entries().size();
        a->goClick();
        QCOMPARE(a->log().entries().size(), before);
    }

    void aPrivateCopyWhosePeersAllWentAsksTheDirectorySoon()
    {
        TestBed bed(0.01);
        // The usual list refresh, 20 minutes, would never come within the
        // test: only the quick comeback finds the public copy again.
        Timings timings = bed.timings();
        // Only this interval goes back to its default, while the others keep the values the test
        // bed set. With the comeback at 300 ms, any list request within the test's time limits
        // must come from the comeback.
        timings.directoryRefresh = Timings().directoryRefresh;
        timings.directoryComeback = 300;
        bed.setTimings(timings);
        DirectoryProcess directory;
        QVERIFY(directory.start(bed.root() + QStringLiteral("/dir.sqlite"), 86400, 0, QStringLiteral("127.0.0.1")));
        bed.setDirectories({directory.baseUrl()});
        Node *a = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("pub-a"));
        Node *c = bed.addNode(QStringLiteral("127.0.0.2"), QStringLiteral("priv-c"));
        for (Node *n : {a, c}) {
            n->goClick();
            QTRY_COMPARE_WITH_TIMEOUT(n->state().startState(), CopyState::StartState::Running, 15000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(c, a), int(Greeting::PublicUser), 10000);
        // Behind a router in truth: a copy coming on line cannot greet it.
        c->listeners().server(Port::Control)->close();
        // The timer's interval shows which mode c is in: the full refresh while it has a peer,
        // something shorter once it has none.
        QTimer *list = c->discovery().tm_tzz_listo();
        QCOMPARE(list->interval(), timings.directoryRefresh);

        // The public copy's line drops; it comes back at another address.
        bed.removeNode(a);
        // The interval drops only after c has noticed that a is gone, which takes some poll
        // cycles, hence the polling here. The next check waits for it to grow to at least 4*300 =
        // 1200 ms.
        QTRY_VERIFY_WITH_TIMEOUT(list->interval() < timings.directoryRefresh, 10000);
        // Asked again and again, less and less often, while nobody answers.
        QTRY_VERIFY_WITH_TIMEOUT(list->interval() >= 4 * timings.directoryComeback, 10000);
        // The new copy has another address and nickname, so nothing c remembers of the old one
        // leads to it.
        Node *back = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("pub-back"));
        back->goClick();
        QTRY_COMPARE_WITH_TIMEOUT(back->state().startState(), CopyState::StartState::Running, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(c, back), int(Greeting::PublicUser), 20000);
        // Found: the usual interval again.
        QTRY_COMPARE_WITH_TIMEOUT(list->interval(), timings.directoryRefresh, 5000);
    }

    void answersWithoutMarkersTryTheNextAddress()
    {
        QCOMPARE(Discovery::listedLines("no markers here"), std::nullopt);
        // An opening marker without the closing one is no list either, so an answer cut short is
        // not taken for a complete one.
        QCOMPARE(Discovery::listedLines("Orvane\r\nABC\r\n"), std::nullopt);
        // The lines end in LF, CR and CRLF in turn, and all three must split. Text before the
        // opening marker, the rest of its line and whatever follows TzzEnd are dropped.
        const auto lines = Discovery::listedLines("junk\r\nOrvane v1\r\nBHJ\nCCC\r" + QByteArray(11, 'B') + "\r\nTzzEnd\r\nmore");
        QVERIFY(lines);
        QCOMPARE(*lines, (QList<QByteArray>{"BHJ", "CCC", QByteArray(11, 'B')}));
        // Eleven B's unscramble to 11111111111, above the 4294967295 of 255.255.255.255. Such a
        // line is still listed above; it is refused only when turned into an address.
        QCOMPARE(Discovery::listedAddress(QByteArray(11, 'B')), std::nullopt);
        QCOMPARE(Discovery::listedAddress(DirectoryCodec::ScrambleNumber("16909060")), QStringLiteral("1.2.3.4"));
        // Both markers with nothing between them give an empty list, not nullopt, even on one line
        // in reverse order. The two results must stay distinct: an empty list is a valid answer,
        // nullopt is not.
        QCOMPARE(*Discovery::listedLines("TzzEnd Orvane"), QList<QByteArray>{});
    }
};

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
