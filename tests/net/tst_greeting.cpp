/*
 * Checks the tagged greeting text two copies exchange: how it is built, how it is taken apart, and
 * which status number a received one leads to. The status depends on the tag, on the board field
 * and, for a greeting but not for an answer, on whether the receiving copy is public.
 */
#include "net/core/Greeting.h"

#include <QTest>

using namespace Greeting;

class TestGreeting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout()
    {
        // The flag picks the tag, NIK for true and NIC for false. An empty field keeps its pair of
        // tags, as the next case shows.
        QCOMPARE(build(true, {"bob", "44", "hi there", "3F0000BEEF", "#"}),
                 QByteArray("<oRv><NIK>bob<1>44</1><2>hi there</2><3>3F0000BEEF</3><4>#</4>"));
        QCOMPARE(build(false, {"al", "", "", "3F00000001", "subj"}),
                 QByteArray("<oRv><NIC>al<1></1><2></2><3>3F00000001</3><4>subj</4>"));
        const Fields f = parse("<oRv><NIK>b o b<1>44</1><2>m</2><3>3F0000BEEF</3><4>#</4>");
        QCOMPARE(f.nickname, QByteArray("b o b"));
        QCOMPARE(f.countryCode, QByteArray("44"));
        QCOMPARE(f.machineId, QByteArray("3F0000BEEF"));
        QCOMPARE(f.board, QByteArray("#"));
        // The nickname ends where <1> begins; without that tag it stays empty instead of
        // swallowing the rest of the text.
        QVERIFY(parse("<oRv><NIK>nobody-without-fields").nickname.isEmpty());
    }

    void classification_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ownPublic");
        QTest::addColumn<int>("asGreeting");
        QTest::addColumn<int>("asAnswer");
        auto g = [](const char *tag, const char *board) {
            return QByteArray("<oRv>") + tag + "x<1>1</1><2></2><3>3F00000001</3><4>" + board + "</4>";
        };
        // A board of "#" stands for no board. With NIK, any other text turns status 1 into 38.
        QTest::newRow("NIK, no board, public") << g("<NIK>", "#") << true << 1 << 1;
        QTest::newRow("NIK, board, public") << g("<NIK>", "s") << true << 38 << 38;
        // Only NIC rows depend on the receiver: a public copy gives a greeting 2 whatever the
        // board, while a private copy gives it 33 or 39, the same numbers an answer gets.
        QTest::newRow("NIC, no board, public") << g("<NIC>", "#") << true << 2 << 33;
        QTest::newRow("NIC, no board, private") << g("<NIC>", "#") << false << 33 << 33;
        QTest::newRow("NIC, board, public") << g("<NIC>", "s") << true << 2 << 39;
        QTest::newRow("NIC, board, private") << g("<NIC>", "s") << false << 39 << 39;
        QTest::newRow("unknown tag") << g("<XYZ>", "#") << true << 5 << 5;
        // A missing board field is not "#", so it is classified as if a board were named.
        QTest::newRow("no board field") << QByteArray("<oRv><NIK>x<1>1</1>") << true << 38 << 38;
    }
    void classification()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ownPublic);
        QFETCH(int, asGreeting);
        QFETCH(int, asAnswer);
        QCOMPARE(classifyGreeting(text, ownPublic), asGreeting);
        QCOMPARE(classifyAnswer(text), asAnswer);
    }
};

QTEST_GUILESS_MAIN(TestGreeting)
#include "tst_greeting.moc"
