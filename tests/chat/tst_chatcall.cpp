#include "app/core/Node.h"
#include "chat/core/ChatCall.h"
#include "chat/core/ChatText.h"
#include "net/core/Ports.h"
#include "testbed/TestBed.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
const QDateTime Pinned(QDate(2024, 3, 5), QTime(9, 5));

QStringList entries(const EventLog &log)
{
    QStringList found;
    for (const EventLog::Entry &e : log.entries())
        found << QString::number(int(e.colour)) + QLatin1Char(':') + e.lines.join(QLatin1Char('|'));
    return found;
}

QString entry(LogColour colour, const QString &lines)
{
    return QString::number(int(colour)) + QLatin1Char(':') + lines;
}

// A host that takes Alice's call on Bob's address and hands over the connection.
struct FakeHost {
    QTcpServer server;
    QTcpSocket *in = nullptr;
    bool listen(const TestBed &bed) { return server.listen(QHostAddress(Bob), portNumber(Port::Chat, bed.portOffset())); }
    bool accept()
    {
        if (!server.waitForNewConnection(5000))
            return false;
        in = server.nextPendingConnection();
        return in != nullptr;
    }
};
} // namespace

class TestChatCall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anUnreachableUserAfterElevenTicks_data()
    {
        QTest::addColumn<bool>("calledBack");
        QTest::addColumn<QStringList>("expected");
        const QString connecting = entry(LogColour::Olive, QStringLiteral("Connecting ..."));
        const QString failed = entry(LogColour::Red, QStringLiteral("Could Not Connect To (dave) :("));
        QTest::newRow("called from the users menu") << false << QStringList{connecting, failed};
        QTest::newRow("called back over the link")
            << true << QStringList{entry(LogColour::Green, QStringLiteral("dave Calling for chat...")), connecting, failed};
    }

    void anUnreachableUserAfterElevenTicks()
    {
        QFETCH(bool, calledBack);
        TestBed bed;
        Timings timings = bed.timings();
        timings.tick = 40;
        bed.setTimings(timings);
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        // Nothing listens there: the connection is refused at once, the line waits for the ticks.
        ChatCall call(*alice, QStringLiteral("dave"), QStringLiteral("127.0.1.9"), calledBack);
        QElapsedTimer clock;
        clock.start();
        call.FormShow();
        QCOMPARE(call.state(), QStringLiteral("Connecting ..."));
        QTRY_VERIFY(!call.isTicking());
        // Eleven ticks; a coarse timer may fire a little early, never a whole tick.
        QVERIFY2(clock.elapsed() >= 10 * timings.tick, qPrintable(QString::number(clock.elapsed())));
        QTEST(entries(call.transcript()), "expected");
    }

    void aQuickConnectionStopsTheTicks()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        FakeHost bob;
        QVERIFY(bob.listen(bed));
        ChatCall call(*alice, QStringLiteral("bob"), Bob, false);
        call.FormShow();
        QVERIFY(bob.accept());
        QTRY_VERIFY(!call.isTicking());
        QVERIFY(call.isUp());
        QVERIFY(!entries(call.transcript()).join(QString()).contains(QStringLiteral("Could Not Connect")));
    }

    void hostLinesAndTheHostLeaving()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        FakeHost bob;
        QVERIFY(bob.listen(bed));
        ChatCall call(*alice, QStringLiteral("bob"), Bob, false);
        call.transcript().setClock([] { return Pinned; });
        call.FormShow();
        QVERIFY(bob.accept());
        QTRY_VERIFY(call.isUp());

        // Two quick lines in one read are one entry under one stamp, as they came.
        bob.in->write("bob :\r\nfirst");
        bob.in->write("bob :\r\n<b>second</b>");
        QTRY_COMPARE(entries(call.transcript()).constLast(),
                     entry(LogColour::Blue, QStringLiteral("|[09:05] bob :|firstbob :|<b>second</b>")));

        bob.in->disconnectFromHost();
        QTRY_COMPARE(call.state(), QStringLiteral(" Disconnected."));
        QCOMPARE(entries(call.transcript()).constLast(), entry(LogColour::Red, QStringLiteral("|Disconnected !")));
        // Sent after the end: not transmitted, still echoed.
        call.ch_sendClick(QStringLiteral("anyone?"));
        QCOMPARE(entries(call.transcript()).constLast(), entry(LogColour::Navy, QStringLiteral("|[09:05] alice|anyone?")));
    }

    void aFloodingHostIsDropped()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        FakeHost bob;
        QVERIFY(bob.listen(bed));
        ChatCall call(*alice, QStringLiteral("bob"), Bob, false);
        call.FormShow();
        QVERIFY(bob.accept());
        bob.in->write(QByteArray(ChatText::MaxPerMinute + 1024 * 1024, 'y'));
        QTRY_COMPARE_WITH_TIMEOUT(call.state(), QStringLiteral(" Disconnected."), 10000);
        for (const EventLog::Entry &e : call.transcript().entries())
            for (const QString &line : e.lines)
                QVERIFY(line.size() <= ChatText::MaxText + 8);
    }

    void closingKeepsTheTranscriptWhenAsked_data()
    {
        QTest::addColumn<bool>("saveChat");
        QTest::newRow("save_chat on") << true;
        QTest::newRow("save_chat off") << false;
    }

    void closingKeepsTheTranscriptWhenAsked()
    {
        QFETCH(bool, saveChat);
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        alice->settings().save_chat = saveChat;
        alice->firstShown();
        ChatCall call(*alice, QStringLiteral("dave"), QStringLiteral("127.0.1.9"), false);
        call.transcript().setClock([] { return Pinned; });
        call.FormShow();
        call.ch_sendClick(QStringLiteral("<i>hello</i>"));
        call.FormClose();

        QFile chat(alice->config().chatPath());
        QVERIFY(chat.open(QIODevice::ReadOnly));
        const QByteArray saved = chat.readAll();
        if (!saveChat) {
            QCOMPARE(saved, QByteArray());
            return;
        }
        QCOMPARE(saved.count("Chat saved  : "), 1);
        QVERIFY(saved.startsWith("\r\n\r\n" + QByteArray(51, '-') + "\r\nChat saved  : "));
        // The body is the transcript's plain text, markup and all, as typed.
        QVERIFY(saved.endsWith(QByteArray(51, '-') + "\r\nConnecting ...\r\n\r\n[09:05] alice\r\n<i>hello</i>\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestChatCall)
#include "tst_chatcall.moc"
