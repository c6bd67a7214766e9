/*
 * Starts a listing service inside the test process, sends it requests from raw loopback peers or
 * through its link entry point, and compares the answer bytes, the log lines and their colours
 * with values built by hand. Each test makes its own `Alice`, so grants, log entries and budgets
 * do not carry over from one test to the next. A peer normally has to be greeted first, because a
 * request with an identifier she has not met is answered `<DIS>` over the port. After that `ask`,
 * `exchange` or `overLink` carries the request, and the log is read once the answer is in. The
 * later tests use plain sockets, to time the answers or to hold them back.
 */
#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/FolderListing.h"
#include "share/core/ListingService.h"
#include "share/core/ShareWorkQueue.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The identifiers are ten characters long, and the requests depend on that: with the brackets
// around it, `<3F0000BEEF>` fills offsets 0 to 11, so the tag begins at offset 12. An identifier
// of another length would move the tag and turn the request into a different test.
const QByteArray BobId = "3F0000BEEF";
const QByteArray CarolId = "3F0000CAFE";
const QString Bob = QStringLiteral("127.0.1.3");
const QString Carol = QStringLiteral("127.0.1.4");
const QString Mallory = QStringLiteral("127.0.1.5");
const QString Stamp = QStringLiteral("[12:34] ");
const QString BobPadded = QStringLiteral("bob               "); // "%-18s"

// The path goes in unescaped, so `request(BobId, "\\")` gives `<3F0000BEEF><XPL>\</XPL>` with a
// single backslash. A password travels in the same place, in angle brackets of its own:
// `<s3cret>`.
QByteArray request(const QByteArray &id, const QByteArray &path)
{
    return '<' + id + "><XPL>" + path + "</XPL>";
}

// A check that fails here marks the test as failed but returns only from this helper, so the
// calling test runs on. The file gets its size by `resize`, without any content being written,
// since the listings show just name and size.
void makeFile(const QString &path, qint64 size)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QVERIFY(file.resize(size));
}

// One copy, alice, started on 127.0.1.2 with its listing service, and the
// peers it knows. Log stamps are pinned to 12:34.
struct Alice {
    // `node` and `service` are plain pointers reached through `bed`, and nothing here deletes
    // them. `service` is the listing service of `node` itself.
    TestBed bed;
    Node *node = nullptr;
    ListingService *service = nullptr;

    // `passwordWait`: the first wait of a slowed password guesser, when a test needs its own.
    explicit Alice(int passwordWait = 0)
    {
        // Timings are changed before `addNode`, so the node is created with the wanted wait
        // already in place. Zero keeps the bed's own timings.
        if (passwordWait > 0) {
            Timings timings = bed.timings();
            timings.passwordWait = passwordWait;
            bed.setTimings(timings);
        }
        node = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        // Set before `goClick`, so that entries logged during the start carry the fixed time too.
        // It has to agree with `Stamp`, as the tests compare whole log texts.
        node->log().setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(12, 34)); });
        node->goClick();
        service = &node->listing();
    }

    QString profile() const { return node->config().profileDir; }
    QString shared() const { return node->settings().shared_folder; }
    // Every expected listing starts with this line and ends with `<tzzend>`; an empty folder is
    // just the two together. It can be built only once the node exists, because it carries the
    // node's machine id.
    QByteArray header() const { return "<ix>" + node->settings().machine_id.toLatin1() + "</ix>\r\n"; }
    quint16 port(Port p) const { return portNumber(p, bed.portOffset()); }

    // A raw peer greets alice on the control port, so that she knows it.
    RecordTree::Node *greet(const QString &from, const QByteArray &nick, const QByteArray &id)
    {
        return bed.greetAs(node, from, nick, id);
    }

    // Gives one string per entry, in the log's order, so an index into this list also fits
    // `node->log().entries()`. The list is built afresh at each call; to see whether something was
    // logged, keep the size from before and compare.
    QStringList log() const
    {
        QStringList texts;
        for (const EventLog::Entry &e : node->log().entries())
            texts << e.lines.join(QStringLiteral("\r\n"));
        return texts;
    }
    // Needs at least one entry, as `constLast` may not be called on an empty list.
    LogColour lastColour() const { return node->log().entries().constLast().colour; }
};

// Sends one request and returns the answer: `expected` bytes if they come,
// and whatever else arrives shortly after them (which should be nothing).
QByteArray exchange(RawPeer &peer, const QByteArray &message, qsizetype expected)
{
    peer.send(message);
    QByteArray answer = peer.readExactly(expected);
    // Asks for 16 MiB, more than any answer read this way, so the read ends at its 150 ms limit
    // and returns what has come by then. Surplus bytes make the caller's comparison fail. When
    // `expected` is 0, this is the read that would catch an answer where none is due.
    answer += peer.readExactly(1 << 24, 150);
    return answer;
}

// The link's way in: a refusal comes at once, a listing once it is built.
QByteArray overLink(Alice &alice, const QByteArray &message, quint64 linkUserNode)
{
    QObject context; // gone on return, so a late answer goes nowhere
    // Optional, because an empty answer is a valid result: a link whose peer is gone is answered
    // with no bytes, which must differ from a callback that never came.
    std::optional<QByteArray> answer;
    // On the link the message starts straight at `<XPL>`, and `linkUserNode` says who is asking.
    // The callback may run before this call returns, which the wait below allows for by testing
    // `answer` first.
    alice.service->ServeListingRequest(message, ListingService::Channel::Link, Bob, linkUserNode, &context,
                                       [&answer](const QByteArray &a) { answer = a; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000))
        return "(no answer)";
    return *answer;
}

// Opens a new connection for each call. What one call achieves and a later one still finds, such
// as a password grant, is therefore not bound to the connection. If connecting fails, the text
// returned matches no expected answer, so the comparison shows the cause.
QByteArray ask(Alice &alice, const QString &from, const QByteArray &message, qsizetype expected)
{
    RawPeer peer(from);
    if (!peer.connectTo(alice.node->state().OwnAddress(), alice.port(Port::Listing)))
        return "(no connection)";
    return exchange(peer, message, expected);
}

} // namespace

// QTest runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot named without that ending.
class TestListingService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theSharedFolderIsListedAndLogged()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        RawPeer bob(Bob);
        QVERIFY(bob.connectTo(QStringLiteral("127.0.1.2"), alice.port(Port::Listing)));

        const QByteArray empty = alice.header() + "<tzzend>";
        QCOMPARE(exchange(bob, request(BobId, "\\"), empty.size()), empty);
        QCOMPARE(alice.log().constLast(), Stamp + BobPadded + QStringLiteral(" eXploring : \\"));
        QCOMPARE(alice.lastColour(), LogColour::Beige);

        // Every read on the connection is a new request; the connection stays.
        QVERIFY(QDir(alice.shared()).mkpath(QStringLiteral("b/c")));
        makeFile(alice.shared() + QStringLiteral("a.txt"), 5);
        // Folders come before files even where the names would sort the other way, so `b` stands
        // ahead of `a.txt`. Only one level is listed: `c` does not show up until `\b` itself is
        // asked for.
        const QByteArray listing = alice.header() + "<d>b\r\n<f>a.txt<|>5\r\n<tzzend>";
        QCOMPARE(exchange(bob, request(BobId, "\\"), listing.size()), listing);
        const QByteArray below = alice.header() + "<d>c\r\n<tzzend>";
        // A folder may be asked for without a closing backslash, and the log repeats the path as
        // it was sent.
        QCOMPARE(exchange(bob, request(BobId, "\\b"), below.size()), below);
        QCOMPARE(alice.log().constLast(), Stamp + BobPadded + QStringLiteral(" eXploring : \\b"));
        QCOMPARE(bob.socket().state(), QAbstractSocket::ConnectedState);
    }

    // The rows also fix the order of the checks. The identifier and its address come first, so an
    // unknown one gets `<DIS>` whatever its tag is; a known one with a tag that is not a listing
    // request gets silence. The extra space in "tag out of place" moves `<XPL>` from offset 12 to
    // 13, which is enough to make it no listing request.
    void strangersAndOtherRequestsAreRefused_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("answer"); // "listing" for the root's listing
        QTest::newRow("unknown identifier") << Bob << request("3F00001234", "\\") << QByteArray("<DIS>");
        QTest::newRow("known identifier, other address") << Mallory << request(BobId, "\\") << QByteArray("<DIS>");
        QTest::newRow("unknown identifier, other tag") << Bob << QByteArray("<3F00001234><TZO>") << QByteArray("<DIS>");
        QTest::newRow("not a listing request") << Bob << QByteArray("<3F0000BEEF><TZO>") << QByteArray();
        QTest::newRow("tag out of place") << Bob << QByteArray("<3F0000BEEF> <XPL>\\</XPL>") << QByteArray();
        QTest::newRow("missing folder") << Bob << request(BobId, "\\films\\") << QByteArray("<NFO>");
        QTest::newRow("character 12 is not read") << Bob << QByteArray("<3F0000BEEF!<XPL>\\</XPL>")
                                                  << QByteArray("listing");
    }
    void strangersAndOtherRequestsAreRefused()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, answer);
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        const qsizetype logged = alice.log().size();
        const bool listed = answer == "listing";
        // The rows are made before any node exists and so cannot hold its machine id; the word is
        // replaced by the real bytes here.
        if (listed)
            answer = alice.header() + "<tzzend>";
        QCOMPARE(ask(alice, from, message, answer.size()), answer);
        // Only a listing is logged.
        QCOMPARE(alice.log().size(), logged + (listed ? 1 : 0));
    }

    void noPathLeadsOutOfTheSharedFolder_data()
    {
        QTest::addColumn<bool>("rootIsLink");
        QTest::addColumn<QByteArray>("path");
        // Each path runs twice, with the shared folder named directly and through a symbolic link.
        // The boundary has to hold when the root's own name resolves to another place, and the
        // root must still be listable then.
        for (const bool link : {false, true}) {
            const QString root = link ? QStringLiteral("linked root: ") : QStringLiteral("root: ");
            // Returns the row with its first column already filled in, so each line below adds
            // only the path.
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(root + QLatin1String(name))) << link; };
            row("parent") << QByteArray("..");
            row("parent of the root") << QByteArray("\\..\\");
            row("up to etc") << QByteArray("\\..\\..\\etc\\");
            row("up from a folder") << QByteArray("\\music\\..\\..\\");
            // This path leads back to the root and would leave nothing, yet `<NFO>` is expected: a
            // parent step is refused in itself, not only when it ends outside.
            row("parent that stays inside") << QByteArray("\\music\\..\\");
            row("slashes") << QByteArray("\\music/../../");
            row("absolute etc") << QByteArray("/etc");
            row("absolute outside") << QByteArray("@outside");
            row("drive") << QByteArray("C:\\");
            row("link out") << QByteArray("\\out\\");
            row("below a link out") << QByteArray("\\out\\deep\\");
        }
    }
    void noPathLeadsOutOfTheSharedFolder()
    {
        QFETCH(bool, rootIsLink);
        QFETCH(QByteArray, path);
        Alice alice;
        QDir profile(alice.profile());
        QVERIFY(profile.mkpath(QStringLiteral("outside/deep")));
        QVERIFY(profile.mkpath(QStringLiteral("real/music")));
        makeFile(profile.filePath(QStringLiteral("outside/secret.txt")), 6);
        // `outside` lies next to `real`, and `real/out` points to it. Following that link would
        // reach an existing folder, so a refusal there cannot be due to a missing target.
        QVERIFY(QFile::link(profile.filePath(QStringLiteral("outside")), profile.filePath(QStringLiteral("real/out"))));
        QVERIFY(QFile::link(profile.filePath(QStringLiteral("real")), profile.filePath(QStringLiteral("rootlink"))));
        alice.node->settings().shared_folder =
            profile.filePath(rootIsLink ? QStringLiteral("rootlink") : QStringLiteral("real")) + QLatin1Char('/');
        // The absolute path is known only now that the profile folder exists, so the row carries a
        // marker for it.
        if (path == "@outside")
            path = QFile::encodeName(profile.filePath(QStringLiteral("outside")));
        QVERIFY(alice.greet(Bob, "bob", BobId));
        const qsizetype logged = alice.log().size();

        // Every path in the rows gets the same answer as a folder that does not exist, so the peer
        // cannot tell the two apart.
        QCOMPARE(ask(alice, Bob, request(BobId, path), 5), QByteArray("<NFO>"));
        QCOMPARE(alice.log().size(), logged);
        // The root itself still lists, without the link that leads out.
        const QByteArray listing = alice.header() + "<d>music\r\n<tzzend>";
        QCOMPARE(ask(alice, Bob, request(BobId, "\\"), listing.size()), listing);
    }

    // The steps build on each other and cannot be reordered: refused without a grant, granted,
    // withdrawn by a wrong password, granted again, lost by a change of address, granted there,
    // and lost when the password changes. Wrong passwords stay few between right ones, so none of
    // them has to wait its turn.
    void thePrivateFolderNeedsThePasswordFromTheSameAddress()
    {
        Alice alice;
        Settings &s = alice.node->settings();
        s.private_folder = alice.profile() + QStringLiteral("/private/");
        s.passw = QStringLiteral("s3cret");
        QVERIFY(QDir(s.private_folder).mkpath(QStringLiteral("docs")));
        makeFile(s.private_folder + QStringLiteral("secret.txt"), 6);
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(alice.greet(Carol, "carol", CarolId));
        const QByteArray privateRoot = alice.header() + "<d>docs\r\n<f>secret.txt<|>6\r\n<tzzend>";
        const QByteArray docs = alice.header() + "<tzzend>";
        const QString incorrect = Stamp + BobPadded + QStringLiteral(" Password incorrect !!!");

        QCOMPARE(ask(alice, Bob, request(BobId, "\\*"), 5), QByteArray("<NAX>"));
        // Only the case differs from the real password, so this shows that the comparison heeds
        // case.
        QCOMPARE(ask(alice, Bob, request(BobId, "<S3CRET>"), 5), QByteArray("<NAX>"));
        QTRY_COMPARE(alice.log().constLast(), incorrect); // once the burst of tries is over
        QCOMPARE(alice.lastColour(), LogColour::White);

        QCOMPARE(ask(alice, Bob, request(BobId, "<s3cret>"), privateRoot.size()), privateRoot);
        QCOMPARE(alice.log().mid(alice.log().size() - 2),
                 QStringList({Stamp + BobPadded + QStringLiteral(" Password : [Ok]"),
                              Stamp + BobPadded + QStringLiteral(" eXploring : \\")}));
        QCOMPARE(alice.node->log().entries().at(alice.log().size() - 2).colour, LogColour::InfoBk);
        QCOMPARE(alice.lastColour(), LogColour::Beige);

        // Granted: the private marker now opens the private folder and its folders.
        QCOMPARE(ask(alice, Bob, request(BobId, "\\*"), privateRoot.size()), privateRoot);
        // The marker is cut off before logging, so `\docs\*` appears as `\docs\`. The entry's
        // colour sets it apart: `InfoBk` here, while the listing sent in answer to the password
        // itself was logged in `Beige`.
        QCOMPARE(ask(alice, Bob, request(BobId, "\\docs\\*"), docs.size()), docs);
        QCOMPARE(alice.log().constLast(), Stamp + BobPadded + QStringLiteral(" eXploring : \\docs\\"));
        QCOMPARE(alice.lastColour(), LogColour::InfoBk);
        // A grant does not loosen the path rules; a parent step is refused in the private folder
        // as well.
        QCOMPARE(ask(alice, Bob, request(BobId, "\\..\\*"), 5), QByteArray("<NFO>"));

        // Nobody else is let in: not another peer, not one naming bob from elsewhere.
        QCOMPARE(ask(alice, Carol, request(CarolId, "\\*"), 5), QByteArray("<NAX>"));
        QCOMPARE(ask(alice, Mallory, request(BobId, "\\*"), 5), QByteArray("<DIS>"));
        // The right password does not help here: the identifier is checked against the address
        // before the password is looked at, hence `<DIS>` and not `<NAX>`.
        QCOMPARE(ask(alice, Mallory, request(BobId, "<s3cret>"), 5), QByteArray("<DIS>"));

        // A wrong password takes the grant back.
        QCOMPARE(ask(alice, Bob, request(BobId, "<guess>"), 5), QByteArray("<NAX>"));
        QCOMPARE(ask(alice, Bob, request(BobId, "\\*"), 5), QByteArray("<NAX>"));

        // The grant belongs to the address it was given to.
        QCOMPARE(ask(alice, Bob, request(BobId, "<s3cret>"), privateRoot.size()), privateRoot);
        const QString bobElsewhere = QStringLiteral("127.0.1.6");
        // This greeting makes `BobId` known at the new address. The request below then passes the
        // identifier check and fails only for want of a grant, which is why it gets `<NAX>`.
        QVERIFY(alice.greet(bobElsewhere, "bob", BobId));
        QCOMPARE(ask(alice, bobElsewhere, request(BobId, "\\*"), 5), QByteArray("<NAX>"));

        // A changed password forgets every grant.
        QCOMPARE(ask(alice, bobElsewhere, request(BobId, "<s3cret>"), privateRoot.size()), privateRoot);
        // The setting is merely assigned and no call announces the change, so a grant has to be
        // held against the current password when the next request comes.
        s.passw = QStringLiteral("n3w");
        QCOMPARE(ask(alice, bobElsewhere, request(BobId, "\\*"), 5), QByteArray("<NAX>"));

        // No password set: nothing opens the private folder.
        s.passw.clear();
        // `<>` is an empty password and equals the empty setting, but must still be refused.
        QCOMPARE(ask(alice, bobElsewhere, request(BobId, "<>"), 5), QByteArray("<NAX>"));
    }

    void aMissingPrivateFolderIsReportedByChannel()
    {
        Alice alice;
        Settings &s = alice.node->settings();
        s.private_folder = QStringLiteral("private folder to share"); // never set
        s.passw = QStringLiteral("s3cret");
        RecordTree::Node *bob = alice.greet(Bob, "bob", BobId);
        QVERIFY(bob);

        // The password is judged before the folder is looked for, so the log shows `[Ok]` and then
        // the warning. The grant stands although nothing could be listed, and the link request
        // below relies on it to get as far as `<NFO>`.
        QCOMPARE(ask(alice, Bob, request(BobId, "<s3cret>"), 5), QByteArray("<NFO>"));
        QCOMPARE(alice.log().mid(alice.log().size() - 2),
                 QStringList({Stamp + BobPadded + QStringLiteral(" Password : [Ok]"),
                              Stamp + QStringLiteral("Local shared folder isn't set !!!, check settings")}));
        QCOMPARE(alice.lastColour(), LogColour::White);

        QCOMPARE(overLink(alice, "<XPL>\\*</XPL>", bob->id), QByteArray("<NFO>"));
        QCOMPARE(alice.log().constLast(), Stamp + QStringLiteral("Local private folder isn't set !!!, check settings"));
        QCOMPARE(alice.lastColour(), LogColour::White);
        // A shared folder that is missing is refused without a warning.
        const qsizetype logged = alice.log().size();
        QCOMPARE(ask(alice, Bob, request(BobId, "\\films\\"), 5), QByteArray("<NFO>"));
        QCOMPARE(alice.log().size(), logged);
    }

    // The same peer asks with the same settings over both channels, so the listing over the link
    // and the `<NKF>` over the port can differ only because of the channel. Path rules apply to
    // both.
    void theLinkChannelNamesItsPeerAndKnowsNoFirewall()
    {
        Alice alice;
        Settings &s = alice.node->settings();
        s.fw__access = true;
        RecordTree::Node *bob = alice.greet(Bob, "bob", BobId);
        QVERIFY(bob);
        alice.node->users().model().setImage(bob, Greeting::Firewalled);
        makeFile(alice.shared() + QStringLiteral("song.mp3"), 3);
        const QByteArray listing = alice.header() + "<f>song.mp3<|>3\r\n<tzzend>";
        QCOMPARE(overLink(alice, "<XPL>\\</XPL>", bob->id), listing);
        QCOMPARE(alice.log().constLast(), Stamp + BobPadded + QStringLiteral(" eXploring : \\"));
        QCOMPARE(overLink(alice, "<XPL>\\..\\</XPL>", bob->id), QByteArray("<NFO>"));
        // A link whose peer has gone gets nothing.
        QCOMPARE(overLink(alice, "<XPL>\\</XPL>", 987654), QByteArray());
        // Over port 724 the same peer is refused by the firewall rule.
        QCOMPARE(ask(alice, Bob, request(BobId, "\\"), 5), QByteArray("<NKF>"));
    }

    void theFirewallRule_data()
    {
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fwAccess");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("answer"); // "shared" / "private" for those listings
        const int red = Greeting::Firewalled;
        // `<NKF>` needs three things at once: the rule switched on, a peer marked as firewalled,
        // and a peer that is not a favourite. The next three rows each remove one of them. The
        // last rows show what goes before the rule: a missing folder is reported first, and
        // requests for the private folder are not subject to it.
        QTest::newRow("firewalled") << false << red << true << QByteArray("\\") << QByteArray("<NKF>");
        QTest::newRow("rule off") << false << red << false << QByteArray("\\") << QByteArray("shared");
        QTest::newRow("not firewalled") << false << int(Greeting::PublicUser) << true << QByteArray("\\")
                                        << QByteArray("shared");
        QTest::newRow("favourite") << true << red << true << QByteArray("\\") << QByteArray("shared");
        QTest::newRow("missing folder first") << false << red << true << QByteArray("\\films\\") << QByteArray("<NFO>");
        QTest::newRow("password request") << false << red << true << QByteArray("<pw>") << QByteArray("private");
        QTest::newRow("private marker") << false << red << true << QByteArray("\\*") << QByteArray("private");
    }
    void theFirewallRule()
    {
        QFETCH(bool, favourite);
        QFETCH(int, status);
        QFETCH(bool, fwAccess);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, answer);
        Alice alice;
        Settings &s = alice.node->settings();
        s.fw__access = fwAccess;
        s.passw = QStringLiteral("pw");
        s.private_folder = alice.profile() + QStringLiteral("/private/");
        QVERIFY(QDir().mkpath(s.private_folder));
        makeFile(s.private_folder + QStringLiteral("p.txt"), 1);
        // Added before the greeting, which is when the peer is put into the tree; the check below
        // makes sure he landed under the favourites exactly when the row says so.
        if (favourite)
            s.addFavourite(QString::fromLatin1(BobId));
        RecordTree::Node *bob = alice.greet(Bob, "bob", BobId);
        QVERIFY(bob);
        QCOMPARE(bob->parent == alice.node->users().favourites(), favourite);
        const QByteArray privateListing = alice.header() + "<f>p.txt<|>1\r\n<tzzend>";
        if (path == "\\*") // the grant comes first, before the status turns red
            QCOMPARE(ask(alice, Bob, request(BobId, "<pw>"), privateListing.size()), privateListing);
        alice.node->users().model().setImage(bob, status);

        const qsizetype logged = alice.log().size();
        if (answer == "shared")
            answer = alice.header() + "<tzzend>";
        else if (answer == "private")
            answer = privateListing;
        QCOMPARE(ask(alice, Bob, request(BobId, path), answer.size()), answer);
        // Both refusals begin with `<N`, while a listing begins with `<ix>`, so this picks out the
        // rows that must leave the log alone.
        if (answer.startsWith("<N"))
            QCOMPARE(alice.log().size(), logged);
    }

    void guessesFromOneAddressWaitTheirTurnsAndTheWaitsAddUp()
    {
        constexpr int Wait = 50; // the first wait, in ms
        Alice alice(Wait);
        Settings &s = alice.node->settings();
        s.private_folder = alice.profile() + QStringLiteral("/private/");
        s.passw = QStringLiteral("s3cret");
        QVERIFY(QDir().mkpath(s.private_folder));
        QVERIFY(alice.greet(Bob, "bob", BobId));
        const QByteArray privateRoot = alice.header() + "<tzzend>";

        // Eight wrong passwords at once, each on its own connection; the
        // right one is sent while the last wrong one waits, and one more
        // wrong one whose connection closes before its turn.
        constexpr int Guesses = 8;
        // Plain sockets: each answer is timed as it arrives.
        std::vector<std::unique_ptr<QTcpSocket>> guesses;
        // Ten connections: 0 to 7 carry wrong passwords, 8 the right one and 9 the one that
        // leaves. All are connected before the clock starts, so connecting does not count towards
        // the measured gaps.
        for (int i = 0; i <= Guesses + 1; ++i) {
            guesses.push_back(std::make_unique<QTcpSocket>());
            QVERIFY(guesses.back()->bind(QHostAddress(Bob)));
            guesses.back()->connectToHost(alice.node->state().OwnAddress(), alice.port(Port::Listing));
            QVERIFY(guesses.back()->waitForConnected(5000));
        }
        QTcpSocket &rightOne = *guesses.at(Guesses);
        QTcpSocket &leaving = *guesses.at(Guesses + 1);
        QElapsedTimer clock;
        QList<qint64> answeredAt;
        QByteArray listing;
        qint64 listedAt = -1;
        for (int i = 0; i < Guesses; ++i) {
            QTcpSocket *socket = guesses.at(i).get();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // TCP may deliver an answer in pieces; the handler leaves the bytes in the socket
                // until all five are there.
                if (socket->bytesAvailable() < 5)
                    return;
                QCOMPARE(socket->readAll(), QByteArray("<NAX>"));
                answeredAt << clock.elapsed();
                // After seven answers only the eighth wrong password is outstanding, and it waits
                // 16 waits, or 800 ms. That leaves ample time to queue the two extra requests
                // behind it.
                if (answeredAt.size() == Guesses - 1) {
                    rightOne.write(request(BobId, "<s3cret>"));
                    rightOne.flush();
                    leaving.write(request(BobId, "<guess-9>"));
                    // The request has to be flushed before `abort`, which throws away whatever is
                    // still in the write buffer; otherwise the service would see a connection
                    // close without ever having asked.
                    leaving.flush();
                    leaving.abort();
                }
            });
        }
        QObject::connect(&rightOne, &QTcpSocket::readyRead, &rightOne, [&] {
            listing += rightOne.readAll();
            if (listing.size() >= privateRoot.size())
                listedAt = clock.elapsed();
        });
        clock.start();
        for (int i = 0; i < Guesses; ++i)
            guesses.at(i)->write(request(BobId, "<guess-" + QByteArray::number(i) + '>'));
        // The waits add up to 1+2+4+8+16+32 = 63, about 3150 ms at 50 ms each, so the limit of 20
        // seconds leaves plenty for a slow machine.
        QTRY_VERIFY2_WITH_TIMEOUT(listedAt >= 0, qPrintable(QStringLiteral("%1 answers, %2 bytes of listing").arg(answeredAt.size()).arg(listing.size())), 20000);
        QCOMPARE(listing, privateRoot);
        QCOMPARE(answeredAt.size(), Guesses);

        // Three wrong passwords cost nothing; then each try waits its turn,
        // the wait doubling: 1, 2, 4, 8, 16 waits; the right one as long as
        // a wrong one would (32).
        answeredAt << listedAt;
        // Nine answer times give eight gaps. The first two zeros are the second and third wrong
        // password; the fourth must come at least 45 ms after the third, and the right one at
        // least 1440 ms after the eighth. Only lower bounds are checked, since a busy machine can
        // delay an answer, and the tenth taken off allows for timers that fire a little early.
        const QList<int> waits{0, 0, 1, 2, 4, 8, 16, 32};
        for (int i = 1; i < answeredAt.size(); ++i) {
            const qint64 gap = answeredAt.at(i) - answeredAt.at(i - 1);
            QVERIFY2(gap >= waits.at(i - 1) * Wait * 9 / 10,
                     qPrintable(QStringLiteral("answer %1 came %2 ms after the one before").arg(i + 1).arg(gap)));
        }
        // The cap is 60 times the first wait, so with 50 ms it is 3000 ms; doubling alone would go
        // far beyond that after 20 tries.
        QCOMPARE(PasswordBrake::waitAfter(20, Wait), qint64(60 * Wait)); // at most a minute
        // One log line for the burst, with its count; the try whose
        // connection closed was never judged.
        QStringList log = alice.log();
        QCOMPARE(log.mid(log.size() - 3),
                 QStringList({Stamp + BobPadded + QStringLiteral(" Password incorrect !!! (8 tries)"),
                              Stamp + BobPadded + QStringLiteral(" Password : [Ok]"),
                              Stamp + BobPadded + QStringLiteral(" eXploring : \\")}));
        QCOMPARE(log.filter(QStringLiteral("Password incorrect")).size(), 1);

        // The right password ended the count: a wrong one is answered at
        // once again, well before the 60 waits a ninth wrong one would take.
        RawPeer again(Bob);
        QVERIFY(again.connectTo(alice.node->state().OwnAddress(), alice.port(Port::Listing)));
        again.send(request(BobId, "<guess-10>"));
        // The limit is 1000 ms. Had the count gone on, the doubled wait would be 64, capped at 60
        // waits or 3000 ms, and this read would end empty.
        QCOMPARE(again.readExactly(5, 20 * Wait), QByteArray("<NAX>"));
        // The line is written only when the burst is over, which can be after the answer, hence
        // the repeated check. A single try is logged without a count.
        QTRY_COMPARE(alice.log().constLast(), Stamp + BobPadded + QStringLiteral(" Password incorrect !!!"));
    }

    void anotherAddressWithThePasswordIsAnsweredWhileOneIsSlowed()
    {
        // Long waits: bob's fifth guess waits two seconds.
        Alice alice(2000);
        // Carol is a full node here and not a raw peer, because the request is to come from her
        // own explorer, password prompt included.
        Node *carol = alice.bed.addNode(Carol, QStringLiteral("carol"));
        Settings &s = alice.node->settings();
        s.private_folder = alice.profile() + QStringLiteral("/private/");
        s.passw = QStringLiteral("s3cret");
        QVERIFY(QDir(s.private_folder).mkpath(QStringLiteral("docs")));
        carol->goClick();
        // The control port may open only after `goClick` has returned, so the greeting waits for
        // it. Both sides must end up knowing each other: alice to accept the request, carol to
        // have a node to click on.
        QTRY_VERIFY(carol->listeners().isListening(Port::Control));
        carol->greeter().greet(alice.node->state().OwnAddress());
        QTRY_VERIFY(alice.node->users().FindUserNode(carol->settings().machine_id));
        QVERIFY(alice.greet(Bob, "bob", BobId));

        RawPeer bob(Bob);
        QVERIFY(bob.connectTo(alice.node->state().OwnAddress(), alice.port(Port::Listing)));
        // These three use up the tries that cost nothing, so `guess-3` below is the first to wait,
        // for one full wait of 2000 ms.
        for (int i = 0; i < 3; ++i) {
            bob.send(request(BobId, "<guess-" + QByteArray::number(i) + '>'));
            QCOMPARE(bob.readExactly(5), QByteArray("<NAX>"));
        }
        bob.send(request(BobId, "<guess-3>")); // waits its turn

        // Carol's copy asks with the right password from its own address: answered at once.
        RecordTree::Node *aliceNode = nullptr;
        QTRY_VERIFY((aliceNode = carol->users().FindUserNode(alice.node->settings().machine_id)));
        // The prompt's reply is put in place before the click that asks for it.
        alice.bed.prompts(carol).textAnswers = {QStringLiteral("s3cret")};
        carol->explorer().privaAAClick(aliceNode);
        QTRY_VERIFY(carol->explorer().list().count() == 1);
        QCOMPARE(carol->explorer().list().rowAt(0)->caption, QStringLiteral("docs"));
        // Bob's guess is still waiting.
        QCOMPARE(bob.readExactly(5, 100), QByteArray());
        // The two reads frame the wait: nothing has come when carol is done, then the refusal
        // arrives. Carol's whole exchange therefore has to fit into the 2000 ms, and the 5000 ms
        // here cover what is left of them.
        QCOMPARE(bob.readExactly(5, 5000), QByteArray("<NAX>"));
    }

    void aPeerOverItsShareWaitsWhileOthersAreServed()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(alice.greet(Carol, "carol", CarolId));
        // About 6 MB of listing: more than the kernel buffers of one loopback connection.
        const QString big = alice.shared() + QStringLiteral("big/");
        QVERIFY(QDir().mkpath(big));
        const QString pad(200, QLatin1Char('x'));
        for (int i = 0; i < 28000; ++i) {
            QFile file(big + pad + QString::number(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Built by a direct call to the same builder, so this test checks that the bytes arrive
        // whole and not how a listing is laid out. Each entry takes 209 bytes plus its number's
        // digits, so 28000 of them give about 5.98 million bytes.
        const QByteArray expected = BuildFolderListing(big, alice.node->settings().machine_id.toLatin1());
        QVERIFY(expected.size() > 5 * 1024 * 1024);
        // Shares of 1 MiB: one big answer puts bob over his.
        alice.service->setAnswerBudget(ListingService::AnswerShares * 1024 * 1024);

        // A reader that takes nothing until told to.
        QTcpSocket slow;
        QVERIFY(slow.bind(QHostAddress(Bob)));
        // Set after `bind`, which creates the underlying socket, and before connecting, so that
        // the small window holds from the start. Together with the one-byte read buffer it makes
        // the answer back up on alice's side.
        slow.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        slow.setReadBufferSize(1);
        slow.connectToHost(QStringLiteral("127.0.1.2"), alice.port(Port::Listing));
        QVERIFY(slow.waitForConnected(5000));
        slow.write(request(BobId, "\\big\\"));
        QTRY_COMPARE(alice.service->unsentBytes(), expected.size());

        // Bob's next listing waits for room; his refusals do not, nor does carol's listing.
        RawPeer bobAgain(Bob);
        QVERIFY(bobAgain.connectTo(QStringLiteral("127.0.1.2"), alice.port(Port::Listing)));
        bobAgain.send(request(BobId, "\\"));
        QCOMPARE(ask(alice, Bob, request(BobId, "\\films\\"), 5), QByteArray("<NFO>"));
        const QByteArray root = alice.header() + "<d>big\r\n<tzzend>";
        QCOMPARE(ask(alice, Carol, request(CarolId, "\\"), root.size()), root);
        QCOMPARE(bobAgain.readExactly(1, 200), QByteArray());

        // The slow reader gets the whole listing, byte for byte; then bob's
        // waiting request is answered.
        slow.setReadBufferSize(0);
        QByteArray received;
        // The condition itself drains the socket: each time the macro evaluates it, newly arrived
        // bytes are appended before the size is compared.
        QTRY_VERIFY_WITH_TIMEOUT((received += slow.readAll()).size() >= expected.size(), 20000);
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
        QCOMPARE(bobAgain.readExactly(root.size()), root);
        QTRY_COMPARE(alice.service->unsentBytes(), 0);
    }

    // The budget's reserve takes small listings only: a folder not yet known
    // whose listing turns out large while only the reserve has room waits as
    // a large one, and a newcomer's small listing is still answered at once.
    void aListingThatTurnsOutLargeWaitsOutsideTheReserve()
    {
        const QString dave = QStringLiteral("127.0.1.6");
        const QByteArray daveId = "3F0000DA7E";
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(alice.greet(Carol, "carol", CarolId));
        QVERIFY(alice.greet(dave, "dave", daveId));
        const QString pad(200, QLatin1Char('x'));
        const QList<std::pair<QString, int>> folders{{QStringLiteral("big/"), 28000}, {QStringLiteral("more/"), 12000}};
        for (const auto &[folder, entries] : folders) {
            QVERIFY(QDir().mkpath(alice.shared() + folder));
            for (int i = 0; i < entries; ++i)
                QVERIFY(QFile(alice.shared() + folder + pad + QString::number(i)).open(QIODevice::WriteOnly));
        }
        const QByteArray id = alice.node->settings().machine_id.toLatin1();
        const QByteArray big = BuildFolderListing(alice.shared() + QStringLiteral("big"), id);
        const QByteArray more = BuildFolderListing(alice.shared() + QStringLiteral("more"), id);
        // Shares of 1 MiB: bob's listing fits beside nothing but the reserve;
        // carol's beside it would take the reserve and more.
        const qsizetype budget = ListingService::AnswerShares * 1024 * 1024;
        alice.service->setAnswerBudget(budget);
        // These checks pin down the sizes the scenario rests on. Bob's listing, about 5.98 million
        // bytes, must leave one 1 MiB share of the budget free; carol's, about 2.56 million, must
        // overrun the budget together with his and be too big to count as small. If the constants
        // change, the test stops here instead of testing something else.
        QVERIFY(big.size() <= budget - budget / ListingService::AnswerShares);
        QVERIFY(big.size() + more.size() > budget && more.size() > ListingService::SmallAnswer);

        // Readers that take nothing until told to.
        const auto neverReading = [&](const QString &from, const QByteArray &message) {
            // `QVERIFY` cannot be used in a lambda that returns a value. A socket that failed to
            // connect shows up in the waits after each call, whose counts are then never reached.
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(from));
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
            socket->setReadBufferSize(1);
            socket->connectToHost(alice.node->state().OwnAddress(), alice.port(Port::Listing));
            socket->waitForConnected(5000);
            socket->write(message);
            return socket;
        };
        const auto readAll = [](QTcpSocket &socket, qsizetype size) {
            socket.setReadBufferSize(0);
            QByteArray received;
            // The result is dropped because a read that ran out of time returns too few bytes, and
            // the caller's comparison fails on those.
            [[maybe_unused]] const bool whole =
                QTest::qWaitFor([&] { return (received += socket.readAll()).size() >= size; }, 20000);
            return received;
        };
        auto bob = neverReading(Bob, request(BobId, "\\big\\"));
        QTRY_COMPARE(alice.service->unsentBytes(), big.size());
        auto carol = neverReading(Carol, request(CarolId, "\\more\\"));
        // Waiting for carol's request to be counted has to come first: before it arrives the queue
        // is idle as well, and the next check would pass too early. One listing in progress with
        // no work running or queued then means hers is waiting for room.
        QTRY_COMPARE(alice.service->listingsInProgress(), 1);
        QTRY_VERIFY(alice.node->shareWork().running() == 0 && alice.node->shareWork().waiting() == 0);
        // Bob's answer counts in full although the kernel has taken some of it, and nothing of
        // carol's was added: her listing is not held while it waits.
        QCOMPARE(alice.service->unsentBytes(), big.size());

        const QByteArray root = alice.header() + "<d>big\r\n<d>more\r\n<tzzend>";
        // Dave's listing is a few dozen bytes and finds room in the reserve, although carol, who
        // asked earlier, is still waiting.
        QCOMPARE(ask(alice, dave, request(daveId, "\\"), root.size()), root);

        // Once bob has taken his, carol's is built again and goes whole.
        QVERIFY(readAll(*bob, big.size()) == big);
        QVERIFY(readAll(*carol, more.size()) == more);
        QTRY_COMPARE(alice.service->unsentBytes(), 0);
    }
};

// Runs the tests under a `QCoreApplication`, which gives the sockets and timers their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestListingService)
#include "tst_listingservice.moc"
