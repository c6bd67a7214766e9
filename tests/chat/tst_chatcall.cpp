#include "app/core/Node.h"
#include "chat/core/ChatCall.h"
#include "chat/core/ChatText.h"
#include "chat/TranscriptChecks.h"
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

// Alice's call to a raw host on Bob's address, which hands over the connection.
struct CallToBob {
    TestBed bed;
    Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
    QTcpServer server;
    QTcpSocket *in = nullptr;
    ChatCall call{alice->context(), QStringLiteral("bob"), Bob, false};

    // Listens, shows the call and accepts it.
    bool connect()
    {
        call.transcript().setClock([] { return Pinned; });
        if (!server.listen(QHostAddress(Bob), portNumber(Port::Chat, bed.portOffset())))
            return false;
        call.FormShow();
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
        ChatCall call(alice->context(), QStringLiteral("dave"), QStringLiteral("127.0.1.9"), calledBack);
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
        CallToBob bob;
        QVERIFY(bob.connect());
        ChatCall &call = bob.call;
        QTRY_VERIFY(!call.isTicking());
        QVERIFY(call.isUp());
        QVERIFY(!entries(call.transcript()).join(QString()).contains(QStringLiteral("Could Not Connect")));
    }

    void hostLinesAndTheHostLeaving()
    {
        CallToBob bob;
        QVERIFY(bob.connect());
        ChatCall &call = bob.call;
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
        CallToBob bob;
        QVERIFY(bob.connect());
        bob.in->write(QByteArray(ChatText::MaxPerMinute + 1024 * 1024, 'y'));
        QTRY_COMPARE_WITH_TIMEOUT(bob.call.state(), QStringLiteral(" Disconnected."), 10000);
        QVERIFY(linesAreCut(bob.call.transcript()));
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
        ChatCall call(alice->context(), QStringLiteral("dave"), QStringLiteral("127.0.1.9"), false);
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
