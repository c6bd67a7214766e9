// Link messages that arrive together in one read are taken one by one; a
// read that holds one message is taken as it is.
#include "link/core/LinkMessages.h"

#include <QTest>

// Tests the cutting as plain functions on byte arrays, with no sockets or nodes. TCP keeps no
// message borders, so a single read may hold several messages, and each table row is one such read
// with the pieces expected from it, in order.
class TestLinkMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The three kinds of message end differently: a listing request at "</XPL>", a file request or
    // a message at "</c>", while "<CHT>" and "<INF>" are complete by themselves.
    void requestsAreCutAtTheirEnds_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::newRow("one listing request") << QByteArray("<XPL>\\music\\</XPL>")
                                             << QList<QByteArray>{"<XPL>\\music\\</XPL>"};
        QTest::newRow("a file request behind a listing request")
            << QByteArray("<XPL>\\a\\</XPL><ULF><c>a/b.txt</c>")
            << QList<QByteArray>{"<XPL>\\a\\</XPL>", "<ULF><c>a/b.txt</c>"};
        QTest::newRow("a listing request behind a file request")
            << QByteArray("<ULF><c>x</c><XPL>\\</XPL>") << QList<QByteArray>{"<ULF><c>x</c>", "<XPL>\\</XPL>"};
        QTest::newRow("chat, card, message") << QByteArray("<CHT><INF><MXP><n>al</n><c>hi</c>")
                                             << QList<QByteArray>{"<CHT>", "<INF>", "<MXP><n>al</n><c>hi</c>"};
        // No end is found, so what is left comes out as one last piece; it is neither dropped nor
        // held back.
        QTest::newRow("a request without its end") << QByteArray("<ULF><c>cut")
                                                   << QList<QByteArray>{"<ULF><c>cut"};
        // The cutting stops at a start it does not know. The file request behind "<ZZZ>" is not
        // searched for, so unknown bytes cannot be made to yield a request.
        QTest::newRow("something else, kept whole") << QByteArray("<ZZZ><ULF><c>x</c>")
                                                    << QList<QByteArray>{"<ZZZ><ULF><c>x</c>"};
    }
    void requestsAreCutAtTheirEnds()
    {
        QFETCH(QByteArray, read);
        QFETCH(QList<QByteArray>, messages);
        QCOMPARE(LinkMessages::cutRequests(read), messages);
    }

    // Answers need one fact more than requests, whether a listing is under way, because file names
    // in a listing may look like tags.
    void answersAreCutAtTheirEnds_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<bool>("listingUnderWay");
        QTest::addColumn<QList<QByteArray>>("messages");
        const QByteArray listing = "<ix>3F0000DA7E</ix>\r\n<f>a<|>1\r\n<tzzend>";
        QTest::newRow("a refusal alone") << QByteArray("<ZAX>") << false << QList<QByteArray>{"<ZAX>"};
        QTest::newRow("a refusal before a listing") << "<ZAX>" + listing << false
                                                    << QList<QByteArray>{"<ZAX>", listing};
        QTest::newRow("a refusal after a listing") << listing + "<ZAX>" << false
                                                   << QList<QByteArray>{listing, "<ZAX>"};
        QTest::newRow("a refusal alone, mid-listing") << QByteArray("<ZAX>") << true << QList<QByteArray>{"<ZAX>"};
        // With a listing open, "<NFO>" followed by other bytes is a file of that name and stays in
        // the piece. Alone in a read, as "<ZAX>" above, it would be the answer.
        QTest::newRow("a piece that looks like one, mid-listing")
            << QByteArray("<NFO>x<|>3\r\n<tzzend>") << true << QList<QByteArray>{"<NFO>x<|>3\r\n<tzzend>"};
        QTest::newRow("a card and a refusal") << QByteArray("<INF>al$1de$2x$3y$4z$5w$6<ZAX>") << false
                                              << QList<QByteArray>{"<INF>al$1de$2x$3y$4z$5w$6", "<ZAX>"};
        QTest::newRow("a piece of a listing") << QByteArray("<f>b<|>2\r\n<f>c") << true
                                              << QList<QByteArray>{"<f>b<|>2\r\n<f>c"};
    }
    void answersAreCutAtTheirEnds()
    {
        QFETCH(QByteArray, read);
        QFETCH(bool, listingUnderWay);
        QFETCH(QList<QByteArray>, messages);
        QList<QByteArray> taken;
        QByteArray rest = read;
        // Each call must take its message off the front of rest; the loop ends when nothing is
        // left. A call that removed nothing would keep it running for ever.
        while (!rest.isEmpty()) {
            taken << LinkMessages::takeAnswer(rest, listingUnderWay);
            listingUnderWay = false; // a listing read ends with its end marker
        }
        QCOMPARE(taken, messages);
    }
};

QTEST_GUILESS_MAIN(TestLinkMessages)
#include "tst_linkmessages.moc"
