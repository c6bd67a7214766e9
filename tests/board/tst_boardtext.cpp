#include "board/core/BoardText.h"
#include "board/core/BoardUnits.h"
#include "board/core/ReceiveBudget.h"

#include <QTest>

using ByteList = QList<QByteArray>;

class TestBoardText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wireForms()
    {
        using namespace BoardText;
        QCOMPARE(joinRequest("bob", "3F00000002"), QByteArray("<BRD><1>bob</1><2>3F00000002</2>#"));
        QCOMPARE(listAnswer("Jazz", {}), QByteArray("<LST><S>Jazz</S>\r\n$"));
        QCOMPARE(listAnswer("Jazz", {{"a", "3F0000000A"}, {"b", "3F0000000B"}}),
                 QByteArray("<LST><S>Jazz</S>\r\n<1>a</1><2>3F0000000A</2>\r\n<1>b</1><2>3F0000000B</2>\r\n$"));
        QCOMPARE(departure("3F00000002"), QByteArray("<OUT>3F00000002</>"));
        QCOMPARE(departure("3F00000002").size(), 18);
        QCOMPARE(line("bob", "hi"), QByteArray("bob :\r\nhi"));
        QCOMPARE(closingLine("alice"), QByteArray("alice, Closing session ..."));
    }

    void listAnswerIsRead()
    {
        using namespace BoardText;
        const QByteArray answer = listAnswer("Jazz <b>", {{"a", "3F0000000A"}, {"b", "3F0000000B12"}});
        QVERIFY(isListAnswer(answer));
        QCOMPARE(listSubject(answer), QByteArray("Jazz <b>"));
        const QList<Member> members = listMembers(answer);
        QCOMPARE(members.size(), 2);
        QCOMPARE(members.at(0).nickname, QByteArray("a"));
        QCOMPARE(members.at(1).machineId, QByteArray("3F0000000B")); // cut to 10
        QCOMPARE(member("<BRD><1>eve</1><2>3F00000009xyz</2>#").machineId, QByteArray("3F00000009"));
    }

    void hostUnits_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<ByteList>("units");
        const QByteArray join = "<BRD><1>bob</1><2>3F00000002</2>#";
        QTest::newRow("a line") << QByteArray("bob :\r\nhi") << ByteList{"bob :\r\nhi"};
        QTest::newRow("a join") << join << ByteList{join};
        QTest::newRow("join and first line") << join + "bob :\r\nhi" << ByteList{join, "bob :\r\nhi"};
        QTest::newRow("two joins") << join + join << ByteList{join, join};
        QTest::newRow("a line ending in a join") << "bob :\r\nhi" + join << ByteList{"bob :\r\nhi" + join};
        QTest::newRow("nickname holding the end mark")
            << QByteArray("<BRD><1>a</2>#b</1><2>3F00000002</2>#x")
            << ByteList{"<BRD><1>a</2>#b</1><2>3F00000002</2>#", "x"};
        QTest::newRow("join without end") << QByteArray("<BRD><1>bob</1><2>3F") << ByteList{"<BRD><1>bob</1><2>3F"};
        // Members never send list answers: on the host one is a line.
        QTest::newRow("list answer") << QByteArray("<LST><S>s</S>\r\n$x") << ByteList{"<LST><S>s</S>\r\n$x"};
    }

    void hostUnits()
    {
        QFETCH(QByteArray, read);
        QFETCH(ByteList, units);
        QCOMPARE(BoardUnits::hostUnits(read), units);
    }

    void memberUnits_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<ByteList>("units");
        const QByteArray join = "<BRD><1>bob</1><2>3F00000002</2>#";
        const QByteArray empty = "<LST><S>Jazz</S>\r\n$";
        const QByteArray full = "<LST><S>Jazz</S>\r\n<1>a</1><2>3F0000000A</2>\r\n$";
        QTest::newRow("answer alone") << full << ByteList{full};
        QTest::newRow("empty answer and own join") << empty + join << ByteList{empty, join};
        QTest::newRow("answer, join and a line") << full + join + "bob :\r\nhi"
                                                 << ByteList{full, join, "bob :\r\nhi"};
        QTest::newRow("answer and a dollar line") << full + "$5" << ByteList{full, "$5"};
        QTest::newRow("answer not ended") << QByteArray("<LST><S>Jazz</S>\r\n<1>a</1>")
                                          << ByteList{"<LST><S>Jazz</S>\r\n<1>a</1>"};
        QTest::newRow("two departures") << QByteArray("<OUT>3F0000000A</><OUT>3F0000000B</>")
                                        << ByteList{"<OUT>3F0000000A</>", "<OUT>3F0000000B</>"};
        QTest::newRow("departure and a line") << QByteArray("<OUT>3F0000000A</>bob :\r\nhi")
                                              << ByteList{"<OUT>3F0000000A</>", "bob :\r\nhi"};
        QTest::newRow("short departure") << QByteArray("<OUT>3F0A</>") << ByteList{"<OUT>3F0A</>"};
        QTest::newRow("a line") << QByteArray("alice, Closing session ...")
                                << ByteList{"alice, Closing session ..."};
    }

    void memberUnits()
    {
        QFETCH(QByteArray, read);
        QFETCH(ByteList, units);
        QCOMPARE(BoardUnits::memberUnits(read), units);
    }

    void budgetCountsUnitsAndBytesPerWindow()
    {
        ReceiveBudget budget(1000);
        for (int i = 0; i < ReceiveBudget::MaxUnits; ++i)
            QVERIFY(budget.take(10 + i, 20, 1));
        QVERIFY(!budget.take(500, 20, 1));
        // A new window, a new share.
        QVERIFY(budget.take(1010, 20, 1));

        ReceiveBudget bytes(1000);
        QVERIFY(bytes.take(0, ReceiveBudget::MaxBytes, 1));
        QVERIFY(!bytes.take(1, 1, 0));
    }
};

QTEST_GUILESS_MAIN(TestBoardText)
#include "tst_boardtext.moc"
