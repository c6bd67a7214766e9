#include "app/core/Node.h"
#include "board/core/BoardHost.h"
#include "board/core/BoardText.h"
#include "net/core/CopyIdentity.h"
#include "net/core/Listeners.h"
#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"
#include "net/core/UsersTree.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const QString Subject = QStringLiteral("Jazz night");

// The next bytes `peer` reads are `bytes`.
bool expects(RawPeer *peer, const QByteArray &bytes)
{
    const QByteArray got = peer->readExactly(bytes.size());
    if (got != bytes)
        qWarning() << "expected" << bytes << "got" << got;
    return got == bytes;
}

bool expects(const std::unique_ptr<RawPeer> &peer, const QByteArray &bytes)
{
    return expects(peer.get(), bytes);
}

// A copy hosting its board, and raw members that join it.
struct HostedBoard {
    TestBed bed;
    std::unique_ptr<DirectoryProcess> directory;
    Node *host = nullptr;

    int nextSource = 10;

    // With a directory, the board starts as Start succeeds; else at once.
    // `adjust` changes the copy's timings where a test waits for one.
    explicit HostedBoard(int maxBbc = 10, bool throughDirectory = false,
                         const std::function<void(Timings &)> &adjust = {})
    {
        if (adjust) {
            Timings timings = bed.timings();
            adjust(timings);
            bed.setTimings(timings);
        }
        if (throughDirectory) {
            directory = std::make_unique<DirectoryProcess>();
            directory->start(bed.root() + QStringLiteral("/dir.sqlite"));
            bed.setDirectories({directory->baseUrl()});
        }
        host = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        host->settings().board = true;
        host->settings().board_msg = Subject;
        host->settings().max_bbc = quint8(maxBbc);
        // Stamps at a fixed time.
        host->board().transcript().setClock([] { return QDateTime(QDate(2026, 1, 2), QTime(9, 5)); });
        host->goClick();
        if (!throughDirectory)
            host->board().start_board();
    }
    BoardHost &board() { return host->board(); }
    quint16 port() const { return portNumber(Port::Board, bed.portOffset()); }

    // Each raw member comes from an address of its own unless told.
    std::unique_ptr<RawPeer> connect(QString from = {})
    {
        if (from.isEmpty())
            from = QStringLiteral("127.0.0.%1").arg(nextSource++);
        auto peer = std::make_unique<RawPeer>(from);
        const int before = host->board().connectionCount();
        if (!peer->connectTo(host->state().OwnAddress(), port()))
            return nullptr;
        // Counted once the host has taken it in.
        if (!QTest::qWaitFor([&] { return host->board().connectionCount() == before + 1; }, 5000))
            return nullptr;
        return peer;
    }

    // Joins and reads the answer it expects: the list, then its own request.
    std::unique_ptr<RawPeer> join(const QByteArray &nick, const QByteArray &id, const QList<BoardText::Member> &before,
                                  const QString &from = {})
    {
        auto peer = connect(from);
        if (!peer)
            return nullptr;
        const QByteArray request = BoardText::joinRequest(nick, id);
        peer->send(request);
        const QByteArray expected = BoardText::listAnswer(Subject.toLatin1(), before) + request;
        const QByteArray got = peer->readExactly(expected.size());
        if (got != expected) {
            qWarning() << "join answer" << got;
            return nullptr;
        }
        return peer;
    }

    // ann, then `nick` as the second member; ann has heard it join.
    std::pair<std::unique_ptr<RawPeer>, std::unique_ptr<RawPeer>> joinTwo(const QByteArray &nick, const QByteArray &id)
    {
        auto first = join("ann", "3F000000A1", {});
        auto second = first ? join(nick, id, {{"ann", "3F000000A1"}}) : nullptr;
        if (!second || !expects(first.get(), BoardText::joinRequest(nick, id)))
            return {};
        return {std::move(first), std::move(second)};
    }

    // The host's side of `peer`'s connection.
    QTcpSocket *hostSide(const RawPeer *peer)
    {
        const QTcpSocket &own = const_cast<RawPeer *>(peer)->socket();
        for (QTcpSocket *s : host->listeners().server(Port::Board)->findChildren<QTcpSocket *>())
            if (s->peerPort() == own.localPort() && s->peerAddress() == own.localAddress())
                return s;
        return nullptr;
    }

    // Sends `bytes` as a read of their own: true once the host has taken
    // them in (its handler runs before this copy's spy).
    bool sendAlone(RawPeer *peer, const QByteArray &bytes)
    {
        QTcpSocket *side = hostSide(peer);
        if (!side)
            return false;
        QSignalSpy read(side, &QIODevice::readyRead);
        peer->send(bytes);
        return read.wait(5000);
    }

    QStringList members() const
    {
        QStringList names;
        if (const RecordTree::Node *group = host->users().localBoard())
            for (const auto &child : group->children)
                names << child->text + QLatin1Char('|') + child->rec.MachineId + QLatin1Char('|')
                             + QString::number(child->image);
        return names;
    }

    EventLog::Entry lastEntry() { return board().transcript().entries().constLast(); }
};

QStringList stamped(const QString &text)
{
    return {QString(), QStringLiteral("[09:05] ") + text};
}

} // namespace

class TestBoardHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void startHostsTheBoardAndRelaysAmongMembers()
    {
        if (DirectoryProcess::binary().isEmpty())
            QSKIP("orvane-directory is not built");
        HostedBoard b(10, true);
        QVERIFY(!b.host->users().localBoard());
        QTRY_COMPARE_WITH_TIMEOUT(b.host->state().startState(), CopyState::StartState::Running, 15000);

        // The group is the first child of "Home", with its easel.
        const RecordTree::Node *group = b.host->users().localBoard();
        QVERIFY(group);
        QCOMPARE(b.host->users().home()->children.front().get(), group);
        QCOMPARE(group->image, 37);
        QCOMPARE(b.board().transcript().entries().constLast().lines,
                 (QStringList{QString(), "Local Board started ...", "Subject : Jazz night"}));
        QCOMPARE(b.board().transcript().entries().constLast().colour, LogColour::Black);

        const BoardText::Member ann{"ann", "3F000000A1"}, bob{"bob", "3F000000B2"}, cy{"cy<b>", "3F000000C3"};
        auto m1 = b.join(ann.nickname, ann.machineId, {});
        QVERIFY(m1);
        QCOMPARE(b.lastEntry().lines, stamped("ann Logged on"));
        QCOMPARE(b.lastEntry().colour, LogColour::Green);
        auto m2 = b.join(bob.nickname, bob.machineId, {ann});
        QVERIFY(m2);
        // Every join request goes to all, unchanged.
        QVERIFY(expects(m1, BoardText::joinRequest("bob", "3F000000B2")));
        auto m3 = b.join(cy.nickname, cy.machineId, {ann, bob});
        QVERIFY(m3);
        QVERIFY(expects(m1, BoardText::joinRequest("cy<b>", "3F000000C3")));
        QVERIFY(expects(m2, BoardText::joinRequest("cy<b>", "3F000000C3")));
        QCOMPARE(b.members(), (QStringList{"ann|3F000000A1|41", "bob|3F000000B2|41", "cy<b>|3F000000C3|41"}));
        QVERIFY(group->expanded);

        // A line reaches every member unchanged, the sender too.
        const QByteArray line = "bob :\r\nhello <i>all</i>";
        m2->send(line);
        for (RawPeer *m : {m1.get(), m2.get(), m3.get()})
            QVERIFY(expects(m, line));
        QCOMPARE(b.lastEntry().lines, (QStringList{QString(), "[09:05] bob :", "hello <i>all</i>"}));
        QCOMPARE(b.lastEntry().colour, LogColour::Navy);

        // The host's own line goes to all, in blue.
        b.board().ddKeyPress(QStringLiteral("welcome"));
        for (RawPeer *m : {m1.get(), m2.get(), m3.get()})
            QVERIFY(expects(m, QByteArray("alice :\r\nwelcome")));
        QCOMPARE(b.lastEntry().colour, LogColour::Blue);

        // A member leaving is announced to the others, its node goes.
        m1->socket().disconnectFromHost();
        for (RawPeer *m : {m2.get(), m3.get()})
            QVERIFY(expects(m, QByteArray("<OUT>3F000000A1</>")));
        QCOMPARE(b.members(), (QStringList{"bob|3F000000B2|41", "cy<b>|3F000000C3|41"}));
        QCOMPARE(b.lastEntry().lines, stamped("ann Logged Off"));
        QCOMPARE(b.lastEntry().colour, LogColour::Maroon);
        QTRY_COMPARE(b.board().connectionCount(), 2);
    }

    void aFullBoardCountsItsMembersOnly()
    {
        HostedBoard b(2);
        auto member = b.join("ann", "3F000000A1", {});
        QVERIFY(member);
        // Never joins: holds no place.
        auto idle = b.connect();
        QVERIFY(idle);
        auto second = b.join("bob", "3F000000B2", {{"ann", "3F000000A1"}});
        QVERIFY(second);
        QVERIFY(expects(member, BoardText::joinRequest("bob", "3F000000B2")));
        const qsizetype entries = b.board().transcript().entries().size();

        auto third = b.connect();
        QVERIFY(third);
        third->send(BoardText::joinRequest("cy", "3F000000C3"));
        QCOMPARE(third->readUntilClosed(), QByteArray("<SOR>"));
        QCOMPARE(b.members(), (QStringList{"ann|3F000000A1|41", "bob|3F000000B2|41"}));
        QTRY_COMPARE(b.board().connectionCount(), 3);
        QCOMPARE(b.board().transcript().entries().size(), entries);
        // The refused one left without a trace: the member heard nothing.
        member->send("ann :\r\nstill here");
        QVERIFY(expects(member, QByteArray("ann :\r\nstill here")));
    }

    // Eleven connections that never ask to join keep nobody out, and are
    // closed after a while.
    void silentConnectionsHoldNoPlace()
    {
        HostedBoard b(10, false, [](Timings &t) { t.boardJoin = 500; });
        std::vector<std::unique_ptr<RawPeer>> silent;
        for (int i = 0; i < 11; ++i) {
            silent.push_back(b.connect(QStringLiteral("127.0.0.9")));
            QVERIFY(silent.back());
        }
        auto ann = b.join("ann", "3F000000A1", {});
        QVERIFY(ann);
        for (const auto &peer : silent)
            QVERIFY(peer->waitForClosed());
        QTRY_COMPARE(b.board().connectionCount(), 1);
        auto bob = b.join("bob", "3F000000B2", {{"ann", "3F000000A1"}});
        QVERIFY(bob);
        QCOMPARE(b.members(), (QStringList{"ann|3F000000A1|41", "bob|3F000000B2|41"}));
    }

    // Of too many connections that have not joined, the oldest goes for a newcomer.
    void theOldestWaitingConnectionGoesForANewcomer()
    {
        HostedBoard b;
        auto ann = b.join("ann", "3F000000A1", {});
        QVERIFY(ann);
        std::vector<std::unique_ptr<RawPeer>> waiting;
        // From several addresses, each within its own share of the port.
        for (int i = 0; i < BoardHost::MaxWaiting; ++i) {
            waiting.push_back(b.connect(QStringLiteral("127.0.3.%1").arg(10 + i % 4)));
            QVERIFY(waiting.back());
        }
        RawPeer newcomer(QStringLiteral("127.0.3.20"));
        QVERIFY(newcomer.connectTo(b.host->state().OwnAddress(), b.port()));
        QVERIFY(waiting.front()->waitForClosed());
        QCOMPARE(b.board().connectionCount(), 1 + BoardHost::MaxWaiting);
        // The member is not among those that go.
        ann->send("ann :\r\nhere");
        QVERIFY(expects(ann, QByteArray("ann :\r\nhere")));
        newcomer.send(BoardText::joinRequest("bob", "3F000000B2"));
        // Relayed to every connection, joined or not, as ever.
        QVERIFY(expects(&newcomer, "ann :\r\nhere" + BoardText::listAnswer(Subject.toLatin1(), {{"ann", "3F000000A1"}})));
    }

    // The share of sending is the address's: a member that leaves and comes
    // back on a new connection finds it spent.
    void reconnectingDoesNotRenewTheShare()
    {
        HostedBoard b(10, false, [](Timings &t) { t.boardWindow = 60000; });
        auto witness = b.join("ann", "3F000000A1", {});
        QVERIFY(witness);
        const QString eveAddress = QStringLiteral("127.0.0.66");
        auto eve = b.join("eve", "3F000000E5", {{"ann", "3F000000A1"}}, eveAddress);
        QVERIFY(eve);
        QVERIFY(expects(witness, BoardText::joinRequest("eve", "3F000000E5")));
        // The join was one unit; eighteen lines more leave one.
        for (int i = 0; i < ReceiveBudget::MaxUnits - 2; ++i)
            QVERIFY(b.sendAlone(eve.get(), "eve :\r\nline " + QByteArray::number(i)));
        eve->socket().disconnectFromHost();
        QVERIFY(witness->readUntil("<OUT>3F000000E5</>").endsWith("<OUT>3F000000E5</>"));

        // Back again: the join is the last unit, the line after it too many.
        auto again = b.join("eve", "3F000000E5", {{"ann", "3F000000A1"}}, eveAddress);
        QVERIFY(again);
        again->send("eve :\r\none more");
        QVERIFY(again->waitForClosed());
        QVERIFY(witness->readUntil("<OUT>3F000000E5</>").endsWith("<OUT>3F000000E5</>"));
        auto third = b.connect(eveAddress);
        QVERIFY(third);
        third->send(BoardText::joinRequest("eve", "3F000000E5"));
        QCOMPARE(third->readUntilClosed(), QByteArray());
        QCOMPARE(b.members(), QStringList{"ann|3F000000A1|41"});

        // Another address is served as before.
        QVERIFY(b.join("bob", "3F000000B2", {{"ann", "3F000000A1"}}));
    }

    void theLengthRuleDropsLongUnits_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("relayed");
        QTest::newRow("160 characters") << 160 << true;
        QTest::newRow("161 characters") << 161 << false;
    }

    void theLengthRuleDropsLongUnits()
    {
        QFETCH(int, length);
        QFETCH(bool, relayed);
        HostedBoard b;
        auto witness = b.join("ann", "3F000000A1", {});
        QVERIFY(witness);
        const QByteArray request = BoardText::joinRequest("bob", "3F000000B2");
        const QByteArray prefix = "bob :\r\n";
        const QByteArray line = prefix + QByteArray(length - prefix.size(), 'x');
        auto member = b.connect();
        QVERIFY(member);
        // One read: the join, then the line right behind it.
        member->send(request + line);
        const QByteArray answer = BoardText::listAnswer(Subject.toLatin1(), {{"ann", "3F000000A1"}}) + request;
        QVERIFY(expects(member, answer));
        member->send("bob :\r\nend");
        const QByteArray expected = request + (relayed ? line : QByteArray()) + "bob :\r\nend";
        QVERIFY(expects(witness, expected));
        QCOMPARE(b.lastEntry().lines, (QStringList{QString(), "[09:05] bob :", "end"}));
    }

    void aSecondJoinOnOneConnectionIsIgnored()
    {
        HostedBoard b;
        auto [witness, member] = b.joinTwo("bob", "3F000000B2");
        QVERIFY(member);

        member->send(BoardText::joinRequest("bob2", "3F000000B3"));
        member->send("bob :\r\nhi");
        // Whether the two came in one read or two, only the line goes on.
        QVERIFY(expects(witness, QByteArray("bob :\r\nhi")));
        QCOMPARE(b.members(), (QStringList{"ann|3F000000A1|41", "bob|3F000000B2|41"}));
        member->socket().disconnectFromHost();
        QVERIFY(expects(witness, QByteArray("<OUT>3F000000B2</>")));
        QCOMPARE(b.members(), QStringList{"ann|3F000000A1|41"});
    }

    void aMemberSaysOnlyWhatIsItsOwn_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("relayed");
        const QByteArray none;
        QTest::newRow("its own line") << QByteArray("eve :\r\nhi") << QByteArray("eve :\r\nhi");
        QTest::newRow("a line under another's name") << QByteArray("ann :\r\nhi") << QByteArray("eve, as 'ann' :\r\nhi");
        QTest::newRow("the host's closing line") << QByteArray("alice, Closing session ...")
                                                 << QByteArray("eve :\r\nalice, Closing session ...");
        QTest::newRow("its own departure") << QByteArray("<OUT>3F000000E5</>") << QByteArray("<OUT>3F000000E5</>");
        QTest::newRow("another member's departure") << QByteArray("<OUT>3F000000A1</>") << none;
        QTest::newRow("the refusal") << QByteArray("<SOR>") << none;
        QTest::newRow("a list answer") << QByteArray("<LST><S>fake</S>\r\n<1>bob</1><2>3F000000B2</2>\r\n$") << none;
        QTest::newRow("a join text that does not end") << QByteArray("<BRD><1>bob</1><2>3F000000B2</2>") << none;
    }
    void aMemberSaysOnlyWhatIsItsOwn()
    {
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, relayed);
        HostedBoard b;
        auto [ann, eve] = b.joinTwo("eve", "3F000000E5");
        QVERIFY(eve);
        QVERIFY(b.sendAlone(eve.get(), unit));
        QVERIFY(b.sendAlone(eve.get(), "eve :\r\nend"));
        // The first bytes ann hears after eve's join.
        QVERIFY(expects(ann, relayed + "eve :\r\nend"));
        // The host's tab shows what went on, as it went on.
        QStringList expected = stamped("eve Logged on");
        if (!relayed.isEmpty()) {
            expected = QString::fromLatin1(relayed).split(QStringLiteral("\r\n"));
            expected.first().prepend(QStringLiteral("[09:05] "));
            expected.prepend(QString());
        }
        const QList<EventLog::Entry> entries = b.board().transcript().entries();
        QCOMPARE(entries.at(entries.size() - 2).lines, expected);
        QCOMPARE(b.members(), (QStringList{"ann|3F000000A1|41", "eve|3F000000E5|41"}));
    }

    void aConnectionThatHasNotJoinedSaysNothing()
    {
        HostedBoard b;
        auto ann = b.join("ann", "3F000000A1", {});
        QVERIFY(ann);
        auto mallory = b.connect();
        QVERIFY(mallory);
        const qsizetype entries = b.board().transcript().entries().size();
        for (const QByteArray &unit : {QByteArray("ann :\r\nhi"), QByteArray("<OUT>3F000000A1</>")})
            QVERIFY(b.sendAlone(mallory.get(), unit));
        QCOMPARE(b.board().transcript().entries().size(), entries);
        // Ann's next bytes are her own line: nothing of mallory's came before.
        QVERIFY(b.sendAlone(ann.get(), "ann :\r\nstill here"));
        QVERIFY(expects(ann, QByteArray("ann :\r\nstill here")));
        QCOMPARE(b.members(), QStringList{"ann|3F000000A1|41"});
    }

    void aTakenNameIsRefused_data()
    {
        QTest::addColumn<QByteArray>("nickname");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("fromTheHost");
        QTest::addColumn<bool>("accepted");
        // "HOST" stands for the host's identifier.
        QTest::newRow("a member's nickname") << QByteArray("ann") << QByteArray("3F000000X1") << false << false;
        QTest::newRow("a member's identifier") << QByteArray("zed") << QByteArray("3F000000A1") << false << false;
        QTest::newRow("the host's nickname") << QByteArray("alice") << QByteArray("3F000000X1") << false << false;
        QTest::newRow("the host's identifier") << QByteArray("zed") << QByteArray("HOST") << false << false;
        QTest::newRow("the host's name from elsewhere") << QByteArray("alice") << QByteArray("HOST") << false << false;
        QTest::newRow("a nickname read as a departure") << QByteArray("<OUT>3F000000A1") << QByteArray("3F000000X1")
                                                        << false << false;
        QTest::newRow("a nickname that breaks the list") << QByteArray("x\r\n<1>bob") << QByteArray("3F000000X1")
                                                         << false << false;
        // The host entering its own board, from its own address.
        QTest::newRow("the host's own window") << QByteArray("alice") << QByteArray("HOST") << true << true;
        QTest::newRow("a new name") << QByteArray("zed") << QByteArray("3F000000X1") << false << true;
    }
    void aTakenNameIsRefused()
    {
        QFETCH(QByteArray, nickname);
        QFETCH(QByteArray, id);
        QFETCH(bool, fromTheHost);
        QFETCH(bool, accepted);
        HostedBoard b;
        if (id == "HOST")
            id = b.host->settings().machine_id.toLatin1();
        auto ann = b.join("ann", "3F000000A1", {});
        QVERIFY(ann);

        RawPeer newcomer(fromTheHost ? b.host->state().OwnAddress() : QStringLiteral("127.0.1.9"));
        QVERIFY(newcomer.connectTo(b.host->state().OwnAddress(), b.port()));
        const QByteArray request = BoardText::joinRequest(nickname, id);
        newcomer.send(request);
        if (accepted) {
            QVERIFY(expects(&newcomer, BoardText::listAnswer(Subject.toLatin1(), {{"ann", "3F000000A1"}}) + request));
            QVERIFY(expects(ann, request));
            QCOMPARE(b.members(), (QStringList{"ann|3F000000A1|41", QString::fromLatin1(nickname + '|' + id) + "|41"}));
            return;
        }
        QCOMPARE(newcomer.readUntilClosed(), QByteArray("<SOR>"));
        QCOMPARE(b.members(), QStringList{"ann|3F000000A1|41"});
        // Ann heard nothing of it: her next bytes are her own line.
        ann->send("ann :\r\nstill here");
        QVERIFY(expects(ann, QByteArray("ann :\r\nstill here")));
    }

    // A member whose connection died without a word comes back at once: its
    // new connection takes the place of the old, which leaves as a departure.
    // The same name and identifier from another address are still refused.
    void aMemberComingBackReplacesItsDeadConnection_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("from its own address") << QStringLiteral("127.0.0.40") << true;
        QTest::newRow("from elsewhere") << QStringLiteral("127.0.0.41") << false;
    }
    void aMemberComingBackReplacesItsDeadConnection()
    {
        QFETCH(QString, from);
        QFETCH(bool, accepted);
        HostedBoard b;
        auto ann = b.join("ann", "3F000000A1", {}, QStringLiteral("127.0.0.40"));
        QVERIFY(ann);
        auto bob = b.join("bob", "3F000000B1", {{"ann", "3F000000A1"}});
        QVERIFY(bob && expects(ann, BoardText::joinRequest("bob", "3F000000B1")));

        RawPeer back(from);
        QVERIFY(back.connectTo(b.host->state().OwnAddress(), b.port()));
        const QByteArray request = BoardText::joinRequest("ann", "3F000000A1");
        back.send(request);
        if (!accepted) {
            QCOMPARE(back.readUntilClosed(), QByteArray("<SOR>"));
            QCOMPARE(b.members(), (QStringList{"ann|3F000000A1|41", "bob|3F000000B1|41"}));
            return;
        }
        QVERIFY(expects(&back, BoardText::listAnswer(Subject.toLatin1(), {{"bob", "3F000000B1"}}) + request));
        QVERIFY(expects(bob, BoardText::departure("3F000000A1") + request));
        QCOMPARE(ann->readUntilClosed(), QByteArray());
        QCOMPARE(b.members(), (QStringList{"bob|3F000000B1|41", "ann|3F000000A1|41"}));
    }

    void garbageMarkupAndAFloodLeaveTheOthersServed()
    {
        HostedBoard b;
        auto [ann, eve] = b.joinTwo("eve", "3F000000E5");
        QVERIFY(eve);

        // Bytes that mean nothing go on under eve's name, markup as it is.
        const QByteArray garbage("\x00\xff\x01<LST>$\r\n#", 11);
        eve->send(garbage);
        QVERIFY(expects(ann, "eve :\r\n" + garbage));
        const QByteArray html = "eve :\r\n<a href='x'>click</a><img src=y>";
        eve->send(html);
        QVERIFY(expects(ann, html));
        QCOMPARE(b.lastEntry().lines, (QStringList{QString(), "[09:05] eve :", "<a href='x'>click</a><img src=y>"}));

        // A member that sends without pause is let go, as any member leaves.
        QByteArray flood;
        for (int i = 0; i < 2000; ++i)
            flood += "eve :\r\nspam" + QByteArray::number(i);
        eve->send(flood);
        QVERIFY(eve->waitForClosed());
        // Whatever of it came through before, the others hear that eve left.
        QVERIFY(ann->readUntil("<OUT>3F000000E5</>").endsWith("<OUT>3F000000E5</>"));
        QCOMPARE(b.members(), QStringList{"ann|3F000000A1|41"});

        auto bob = b.join("bob", "3F000000B2", {{"ann", "3F000000A1"}});
        QVERIFY(bob);
        bob->send("bob :\r\nstill served");
        QVERIFY(expects(ann, BoardText::joinRequest("bob", "3F000000B2") + "bob :\r\nstill served"));
    }

    void aMemberThatNeverReadsIsLetGo_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("port 1027") << false;
        // Relayed text the host has encrypted and the kernel not taken is
        // unsent all the same.
        QTest::newRow("through the secure port") << true;
    }
    void aMemberThatNeverReadsIsLetGo()
    {
        QFETCH(bool, secure);
        HostedBoard b;
        auto ann = b.join("ann", "3F000000A1", {});
        QVERIFY(ann);
        // A member with a tiny window that never reads what the host relays.
        QSslSocket sleeper;
        QVERIFY(sleeper.bind(QHostAddress(QStringLiteral("127.0.0.1"))));
        sleeper.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1024);
        sleeper.setReadBufferSize(1024);
        QTemporaryDir keys;
        if (secure) {
            QTRY_VERIFY(b.host->listeners().isListening(Port::Secure));
            sleeper.setSslConfiguration(secureConfiguration(CopyIdentity::loadOrCreate(keys.path())));
            connect(&sleeper, &QSslSocket::sslErrors, &sleeper,
                    [&sleeper](const QList<QSslError> &errors) { sleeper.ignoreSslErrors(errors); });
            sleeper.connectToHostEncrypted(b.host->state().OwnAddress(), portNumber(Port::Secure, b.bed.portOffset()),
                                           QString());
            QTRY_VERIFY(sleeper.isEncrypted());
            sleeper.write(SecurePreamble::build(Port::Board, SecurePreamble::PlainLevel));
        } else {
            sleeper.connectToHost(b.host->state().OwnAddress(), b.port());
            QVERIFY(sleeper.waitForConnected(5000));
        }
        sleeper.write(BoardText::joinRequest("zed", "3F000000Z9"));
        QTRY_COMPARE(b.members().size(), 2);

        // Past what the kernel holds for it (a few MiB), then past the bound.
        const QString text(1000, QLatin1Char('w'));
        for (int i = 0; i < 20000 && b.members().size() == 2; ++i) {
            b.board().ddKeyPress(text);
            QCoreApplication::processEvents();
        }
        QCOMPARE(b.members(), QStringList{"ann|3F000000A1|41"});
        QVERIFY(ann->readUntil("<OUT>3F000000Z9</>", 10000).endsWith("<OUT>3F000000Z9</>"));
    }

    void stoppingSendsTheClosingLineAndClosesEveryone()
    {
        HostedBoard b;
        auto ann = b.join("ann", "3F000000A1", {});
        QVERIFY(ann);
        auto idle = b.connect();
        QVERIFY(idle);
        QSignalSpy stopped(&b.board(), &BoardHost::boardStopped);

        b.board().stop_board();
        QCOMPARE(ann->readUntilClosed(), QByteArray("alice, Closing session ..."));
        QCOMPARE(idle->readUntilClosed(), QByteArray("alice, Closing session ..."));
        QVERIFY(!b.host->users().localBoard());
        QVERIFY(!b.host->listeners().isListening(Port::Board));
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!b.host->settings().board);
        QVERIFY(b.host->saveSettings());
        QFile ini(b.host->config().iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("\r\nboard=0\r\n"));

        // A later start keeps the transcript and opens again.
        const qsizetype entries = b.board().transcript().entries().size();
        b.board().start_board();
        QCOMPARE(b.board().transcript().entries().size(), entries + 1);
        QVERIFY(b.join("bob", "3F000000B2", {}));
    }

    void theEndOfTheProgramClosesTheListener()
    {
        HostedBoard b;
        auto ann = b.join("ann", "3F000000A1", {});
        QVERIFY(ann);
        b.host->close();
        // No closing line: the listener just closes.
        QCOMPARE(ann->readUntilClosed(), QByteArray());
        QVERIFY(!b.host->listeners().isListening(Port::Board));
    }
};

QTEST_GUILESS_MAIN(TestBoardHost)
#include "tst_boardhost.moc"
