/*
 * Checks the helpers that take tagged text apart: cutting a field out between two tags, building
 * and splitting the prefix of a request, and gathering pieces of a stream into a complete listing
 * or into whole lines. No socket is involved; each append stands for one read, so a test decides
 * where the stream is split. Both accumulators are also tried with a small bound and input that
 * never ends properly.
 */
#include "net/core/Framing.h"
#include "net/core/TaggedText.h"

#include <QTest>

using namespace TaggedText;

class TestTaggedText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void extractField_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("close");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("between") << QByteArray("<1>ab</1>") << QByteArray("<1>") << QByteArray("</1>") << QByteArray("ab");
        QTest::newRow("no closing tag") << QByteArray("xx<1>ab") << QByteArray("<1>") << QByteArray("</1>") << QByteArray();
        // With no opening tag the value starts at that tag's length less one, as an index of -1
        // would give: -1 + 3 = 2, which leaves "cdef" of "abcdef".
        QTest::newRow("no opening tag") << QByteArray("abcdef</1>") << QByteArray("<1>") << QByteArray("</1>") << QByteArray("cdef");
        // The value would start at 4 + 3 = 7 while the closing tag is at 0, so there is nothing
        // between them.
        QTest::newRow("closing first") << QByteArray("</1><1>ab") << QByteArray("<1>") << QByteArray("</1>") << QByteArray();
        QTest::newRow("empty value") << QByteArray("<1></1>") << QByteArray("<1>") << QByteArray("</1>") << QByteArray();
        // The first opening tag starts the value; a later one is part of the text.
        QTest::newRow("own opening tag inside") << QByteArray("<1>a<1>b</1>") << QByteArray("<1>") << QByteArray("</1>") << QByteArray("a<1>b");
        QTest::newRow("both missing") << QByteArray("plain") << QByteArray("<1>") << QByteArray("</1>") << QByteArray();
        QTest::newRow("empty text") << QByteArray() << QByteArray("<1>") << QByteArray("</1>") << QByteArray();
        QTest::newRow("first of two fields") << QByteArray("<2>x</2><2>y</2>") << QByteArray("<2>") << QByteArray("</2>") << QByteArray("x");
        QTest::newRow("greeting field")
            << QByteArray("<oRv><NIK>bob<1>33</1><2>hi</2><3>3F0000ABCD</3><4>#</4>") << QByteArray("<3>")
            << QByteArray("</3>") << QByteArray("3F0000ABCD");
        QTest::newRow("8-bit bytes kept") << QByteArray("<c>caf\xe9\r\nx</c>") << QByteArray("<c>") << QByteArray("</c>")
                                          << QByteArray("caf\xe9\r\nx");
        // The start at 2 lies behind the closing tag at 1, so the result is empty and not a
        // negative length.
        QTest::newRow("missing opening, short text") << QByteArray("a</1>") << QByteArray("<1>") << QByteArray("</1>") << QByteArray();
    }
    void extractField()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, close);
        QFETCH(QByteArray, expected);
        QCOMPARE(ExtractField(text, open, close), expected);
    }

    void identityPrefixAndCutRequest()
    {
        const QByteArray prefix = IdentityPrefix("3F12345678", "<TZO>");
        QCOMPARE(prefix, QByteArray("<3F12345678><TZO>"));
        // Ten characters of id, two brackets around it and five of the tag.
        QCOMPARE(prefix.size(), 17);
        const Request r = CutRequest(prefix + "<F>song</F>");
        QCOMPARE(r.senderId, QByteArray("3F12345678"));
        QCOMPARE(r.tag, QByteArray("<TZO>"));
        // A request that ends early still gives the part of the id it has.
        const Request shortOne = CutRequest("<3F12");
        QCOMPARE(shortOne.senderId, QByteArray("3F12"));
        QVERIFY(shortOne.tag.isEmpty());
    }

    void listingAccumulatesUntilMarkerAcrossReads()
    {
        ListingAccumulator acc;
        // The end marker is split between two reads, so it can be found only in the joined text,
        // not in the latest piece. It stays part of text() once complete.
        QCOMPARE(acc.append("<ix>3F00000001</ix>\r\n<d>a\r\n<tzz"), ListingAccumulator::State::Partial);
        QCOMPARE(acc.append("end>"), ListingAccumulator::State::Complete);
        QCOMPARE(acc.text(), QByteArray("<ix>3F00000001</ix>\r\n<d>a\r\n<tzzend>"));
    }

    void listingWithoutEndIsBounded()
    {
        ListingAccumulator acc(100);
        QCOMPARE(acc.append(QByteArray(60, 'x')), ListingAccumulator::State::Partial);
        // 60 bytes fit the bound of 100, but 120 do not.
        QCOMPARE(acc.append(QByteArray(60, 'x')), ListingAccumulator::State::Overflow);
    }

    void linesAreTakenWholeAndTheRestHeldBack()
    {
        LineAccumulator acc;
        QCOMPARE(acc.append("<F>a</F>\r\n<F>b"), QList<QByteArray>{"<F>a</F>"});
        QCOMPARE(acc.pending(), QByteArray("<F>b"));
        // The first line break finishes the held back "<F>b", the second ends an empty line, which
        // is handed out and not skipped.
        QCOMPARE(acc.append("</F>\r\n\r\n"), (QList<QByteArray>{"<F>b</F>", ""}));
        QVERIFY(acc.pending().isEmpty());
        LineAccumulator bounded(8);
        // 20 bytes without a line end exceed the bound of 8: they are dropped, neither returned
        // nor kept as pending.
        QVERIFY(bounded.append(QByteArray(20, 'z')).isEmpty());
        QVERIFY(bounded.pending().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTaggedText)
#include "tst_taggedtext.moc"
