/*
 * Tests the client side of a board over real loopback sockets. The first test joins real nodes to
 * a real board and listens in with a raw peer, which sees the exact bytes the host relays. The
 * second replaces the host by a socket that answers the join with a prepared script, so the
 * reading rules can be tried on unusual input. The third has nobody listening. In each, FormShow
 * starts the connection, and the outcome is read from the client's status, member rows and
 * transcript, with the clock held still so that time stamps can be compared as text.
 */
#include "app/core/Node.h"
#include "board/core/BoardClient.h"
#include "board/core/BoardHost.h"
#include "board/core/BoardText.h"
#include "net/core/Ports.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// Gives the stamp "[09:05]", which the expected entries below contain.
const QDateTime NineOhFive(QDate(2026, 1, 2), QTime(9, 5));

// Puts a member into one comparable string, such as "bob|41|3F000000B2": caption, image number and
// owner id. In these tests 40 is the image of the board's owner and 41 that of the others.
QStringList rows(BoardClient &client)
{
    QStringList list;
    ReportModel &model = client.members();
    for (int i = 0; i < model.count(); ++i) {
        const ReportModel::Row *row = model.rowAt(i);
        list << row->caption + QLatin1Char('|') + QString::number(row->image) + QLatin1Char('|') + row->rec.OwnerId;
    }
    return list;
}

// One string for each entry, its lines joined by a slash. An entry that begins with an empty line
// therefore starts with one: "/[09:05] carol Logged on".
QStringList texts(BoardClient &client)
{
    QStringList all;
    for (const EventLog::Entry &e : client.transcript().entries())
        all << e.lines.join(QLatin1Char('/'));
    return all;
}

// A client of `owner`'s board, made by `node`, with stamps at 09:05.
std::unique_ptr<BoardClient> clientOf(Node *node, Node *owner, const QString &address = {})
{
    // The owner may be null only when an address is given, as the address is otherwise taken from
    // the owner's node. Without an owner a fixed machine id is used. The board's name is alice in
    // either case.
    auto client = std::make_unique<BoardClient>(node->context(), QStringLiteral("alice"),
                                                address.isEmpty() ? owner->state().OwnAddress() : address,
                                                owner ? owner->settings().machine_id : QStringLiteral("3F000000AA"));
    // Set before the caller runs FormShow, so the first entries are stamped with the fixed time
    // too.
    client->transcript().setClock([] { return NineOhFive; });
    return client;
}

} // namespace

class TestBoardClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void copiesJoinABoardAndTalk()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        Node *carol = bed.addNode(QStringLiteral("127.0.0.2"), QStringLiteral("carol"));
        // The subject contains markup, so the checks below show that it is passed on as plain
        // text.
        alice->settings().board_msg = QStringLiteral("Jazz <b>night</b>");
        for (Node *n : {alice, bob, carol})
            n->goClick();
        alice->board().start_board();
        const QString aliceId = alice->settings().machine_id;
        const QString bobId = bob->settings().machine_id;
        const QString carolId = carol->settings().machine_id;

        RawPeer ann;
        QVERIFY(ann.connectTo(alice->state().OwnAddress(), portNumber(Port::Board, bed.portOffset())));
        ann.send(BoardText::joinRequest("ann", "3F000000A1"));
        // Reads past the answer to ann's join and the relay of the join itself, so the later read
        // starts with whoever comes after her.
        QVERIFY(ann.readUntil("#").endsWith("#"));

        auto client = clientOf(bob, alice);
        // The subject stays at this placeholder until the host's answer brings the real one.
        QCOMPARE(client->subject(), QStringLiteral("----"));
        client->FormShow();
        QCOMPARE(client->status(), QStringLiteral("Connecting ..."));
        QCOMPARE(client->transcript().entries().constFirst().colour, LogColour::Olive);
        QTRY_COMPARE(client->status(), QStringLiteral(" Connected To alice's Board"));
        QTRY_COMPARE(rows(*client).size(), 3);
        QCOMPARE(client->subject(), QStringLiteral("Jazz <b>night</b>"));
        // The owner comes first, then those already on the board, then bob through the relay of
        // his own join.
        QCOMPARE(rows(*client), (QStringList{"alice|40|" + aliceId, "ann|41|3F000000A1", "bob|41|" + bobId}));
        // Its own join brings no greeting.
        QCOMPARE(texts(*client), (QStringList{"Connecting ...", "[09:05] Connected To alice's Board"}));
        QCOMPARE(client->transcript().entries().constLast().colour, LogColour::Green);

        auto second = clientOf(carol, alice);
        second->FormShow();
        QTRY_COMPARE(rows(*second).size(), 4);
        QTRY_COMPARE(texts(*client).constLast(), QStringLiteral("/[09:05] carol Logged on"));
        QCOMPARE(rows(*client).constLast(), "carol|41|" + carolId);

        // No echo: the line shows once, as the owner relays it.
        QVERIFY(client->send(QStringLiteral("hi <i>all</i>")));
        // Everything ann received since her own join, in order: two joins, each closed by a hash
        // sign, and then bob's line as name, colon, line break and text. The text itself has no
        // end mark.
        QCOMPARE(ann.readUntil("</i>"), QByteArray("<BRD><1>bob</1><2>") + bobId.toLatin1() + "</2>#<BRD><1>carol</1><2>"
                                             + carolId.toLatin1() + "</2>#bob :\r\nhi <i>all</i>");
        QTRY_COMPARE(texts(*second).constLast(), QStringLiteral("/[09:05] bob :/hi <i>all</i>"));
        QTRY_COMPARE(texts(*client).constLast(), QStringLiteral("/[09:05] bob :/hi <i>all</i>"));
        QCOMPARE(client->transcript().entries().constLast().colour, LogColour::Navy);

        // She just drops the connection; the host notices and tells the others.
        ann.socket().disconnectFromHost();
        QTRY_COMPARE(texts(*client).constLast(), QStringLiteral("/[09:05] ann Logged Off"));
        QCOMPARE(client->transcript().entries().constLast().colour, LogColour::Maroon);
        // Only ann's row is gone, and the order of the rest is kept.
        QCOMPARE(rows(*client), (QStringList{"alice|40|" + aliceId, "bob|41|" + bobId, "carol|41|" + carolId}));

        alice->board().stop_board();
        QTRY_COMPARE(client->status(), QStringLiteral(" Disconnected"));
        // The owner's farewell is followed by the client's own entry, made when the connection
        // closes.
        const QStringList end = texts(*client).mid(texts(*client).size() - 2);
        QCOMPARE(end, (QStringList{"/[09:05] alice, Closing session ...", "/Disconnected !"}));
        QCOMPARE(client->transcript().entries().constLast().colour, LogColour::Red);
        // Nothing goes out once the connection is gone.
        QVERIFY(!client->send(QStringLiteral("anyone?")));
    }

    void readRules_data()
    {
        // The script is all the host sends in answer to the join; the other columns are what the
        // client must show after reading it.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("lastEntry");
        QTest::addColumn<int>("colour");

        const QByteArray own = BoardText::joinRequest("bob", "3F000000B2");
        const QString owner = QStringLiteral("alice|40|3F000000AA");
        const QString me = QStringLiteral("bob|41|3F000000B2");
        const QString connected = QStringLiteral("[09:05] Connected To alice's Board");
        // Three messages arrive in one piece and have to be taken apart: the list ends at the
        // dollar sign, the join at the hash sign, and what remains is a line of talk.
        QTest::newRow("answer, own join and a line in one read")
            << "<LST><S>Jazz</S>\r\n<1>ann</1><2>3F000000A1</2>\r\n$" + own + "ann :\r\nhello"
            << QStringList{owner, "ann|41|3F000000A1", me} << "Jazz" << "/[09:05] ann :/hello" << int(LogColour::Navy);
        // The own join adds a row but no entry, so the last entry is still the one about the
        // connection.
        QTest::newRow("empty answer and own join")
            << "<LST><S>Jazz</S>\r\n$" + own << QStringList{owner, me} << "Jazz" << connected << int(LogColour::Green);
        QTest::newRow("refused") << QByteArray("<SOR>") << QStringList{owner} << "----"
                                 << "/Sorry, user Board has reached Max-Connections-Limit !" << int(LogColour::Maroon);
        QTest::newRow("another joins") << BoardText::joinRequest("cy<b>", "3F000000C3") << QStringList{owner, "cy<b>|41|3F000000C3"}
                                       << "----" << "/[09:05] cy<b> Logged on" << int(LogColour::Green);
        // Two rows share an id. Leaving removes one row, the first, and the entry names x, whose
        // row it was.
        QTest::newRow("the first of two rows leaves")
            << QByteArray("<LST><S>s</S>\r\n<1>x</1><2>3F000000D4</2>\r\n<1>y</1><2>3F000000D4</2>\r\n$<OUT>3F000000D4</>")
            << QStringList{owner, "y|41|3F000000D4"} << "s" << "/[09:05] x Logged Off" << int(LogColour::Maroon);
        // Without its end mark the answer is not taken as a list: rows and subject stay as they
        // were and the text is shown as an ordinary line, its line break as a slash.
        QTest::newRow("an answer that does not end") << QByteArray("<LST><S>s</S>\r\n<1>x") << QStringList{owner}
                                                     << "----" << "/[09:05] <LST><S>s</S>/<1>x" << int(LogColour::Navy);
        QTest::newRow("a join that does not end") << QByteArray("<BRD><1>x</1>") << QStringList{owner}
                                                  << "----" << "/[09:05] <BRD><1>x</1>" << int(LogColour::Navy);
    }

    void readRules()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, members);
        QFETCH(QString, subject);
        QFETCH(QString, lastEntry);
        QFETCH(int, colour);

        TestBed bed;
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        // Set before the client is made, so the join it sends and the scripted own join carry the
        // same id.
        bob->settings().machine_id = QStringLiteral("3F000000B2");
        // A host of our own: it answers the join with the script, in one write.
        QTcpServer host;
        // Listens at the address and port where the client will look for alice's board.
        QVERIFY(host.listen(QHostAddress(QStringLiteral("127.0.1.2")), portNumber(Port::Board, bed.portOffset())));
        QByteArray joined;
        QObject::connect(&host, &QTcpServer::newConnection, &host, [&] {
            QTcpSocket *socket = host.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // TCP may deliver the join in several pieces, so they are collected and the script
                // goes out only once the closing hash sign has come.
                joined += socket->readAll();
                if (joined.endsWith('#'))
                    socket->write(script);
            });
        });
        auto client = clientOf(bob, nullptr, QStringLiteral("127.0.1.2"));
        client->FormShow();
        QTRY_COMPARE(rows(*client), members);
        QTRY_COMPARE(texts(*client).constLast(), lastEntry);
        // The join is the only thing the client sent; any reply to the script would show up here.
        QCOMPARE(joined, QByteArray("<BRD><1>bob</1><2>3F000000B2</2>#"));
        QCOMPARE(client->subject(), subject);
        QCOMPARE(int(client->transcript().entries().constLast().colour), colour);
    }

    void anOwnerOutOfReachIsGivenUp()
    {
        TestBed bed;
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        auto client = clientOf(bob, nullptr, QStringLiteral("127.0.1.2"));
        // Sending before the connection exists is refused and leaves no trace: the transcript
        // compared below has no entry for it.
        QVERIFY(!client->send(QStringLiteral("early")));
        client->FormShow();
        QTRY_COMPARE(client->status(), QStringLiteral("Connection error !"));
        // No one listens at that address, so the attempt fails. The three entries come in this
        // order and carry no time stamp.
        QTRY_COMPARE(texts(*client),
                     (QStringList{"Connecting ...", "Connection error !", "Could Not Connect To [ alice ]'s Board :("}));
        QCOMPARE(client->transcript().entries().constLast().colour, LogColour::Red);
        QCOMPARE(client->transcript().entries().at(1).colour, LogColour::Maroon);
    }
};

QTEST_GUILESS_MAIN(TestBoardClient)
#include "tst_boardclient.moc"
