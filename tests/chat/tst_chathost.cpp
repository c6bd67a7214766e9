#include "app/core/Node.h"
#include "chat/core/ChatCall.h"
#include "chat/core/ChatHost.h"
#include "chat/core/ChatText.h"
#include "chat/TranscriptChecks.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {
const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
const QDateTime Pinned(QDate(2024, 3, 5), QTime(9, 5));

// Bob's copy, started, with its chat transcript's clock pinned.
struct Host {
    TestBed bed;
    Node *bob;
    QSignalSpy greeted;

    Host()
        : bob(bed.addNode(Bob, QStringLiteral("bob")))
        , greeted(&bob->chatHost(), &ChatHost::callerGreeted)
    {
        bob->goClick();
        transcript().setClock([] { return Pinned; });
    }
    EventLog &transcript() { return bob->chatHost().transcript(); }
    QStringList entries(LogColour colour) { return ::entries(transcript(), colour); }

    // A raw caller from `from` that has sent `first`; when that is a
    // greeting, returned once the host has opened its tab.
    std::unique_ptr<RawPeer> call(const QString &from, const QByteArray &first = "<ZAT><3F000000AA>")
    {
        auto peer = std::make_unique<RawPeer>(from);
        if (!peer->connectTo(Bob, portNumber(Port::Chat, bed.portOffset())))
            return nullptr;
        const qsizetype before = greeted.size();
        peer->send(first);
        if (first.startsWith("<ZAT>") && !QTest::qWaitFor([&] { return greeted.size() > before; }, 5000))
            return nullptr;
        return peer;
    }

    // Two greeted callers, from two addresses, in this order.
    std::unique_ptr<RawPeer> first, second;
    bool callTwice()
    {
        first = call(QStringLiteral("127.0.1.4"));
        second = call(QStringLiteral("127.0.1.5"));
        return first && second;
    }
};
} // namespace

class TestChatHost : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void twoCopiesChatBothWays()
    {
        Host host;
        Node *alice = host.bed.addNode(Alice, QStringLiteral("alice"));
        host.bed.introduce(host.bob, alice);
        ChatCall call(alice->context(), QStringLiteral("bob"), Bob, false);
        call.transcript().setClock([] { return Pinned; });
        call.FormShow();

        QVERIFY(host.greeted.wait(5000));
        QCOMPARE(host.greeted.constFirst().at(1).toString(), QStringLiteral("alice"));
        QCOMPARE(host.entries(LogColour::Green), QStringList{ChatText::dated(Pinned) + QStringLiteral("(alice) Connected.")});
        QTRY_COMPARE(call.state(), QStringLiteral(" Connected To : bob"));
        QCOMPARE(entries(call.transcript(), LogColour::Olive), QStringList{QStringLiteral("Connecting ...")});
        QCOMPARE(entries(call.transcript(), LogColour::Green), QStringList{QStringLiteral("[09:05] Connected To : bob")});

        call.ch_sendClick(QStringLiteral("hello\nthere"));
        QTRY_COMPARE(host.entries(LogColour::Blue), QStringList{QStringLiteral("|[09:05] alice :|hello|there")});
        // The caller's echo has no " :" after the nickname.
        QCOMPARE(entries(call.transcript(), LogColour::Navy), QStringList{QStringLiteral("|[09:05] alice|hello|there")});

        host.bob->chatHost().ch_sendClick(QStringLiteral("hi alice"), host.bob->chatHost().connections().constFirst(), false);
        QTRY_COMPARE(entries(call.transcript(), LogColour::Blue), QStringList{QStringLiteral("|[09:05] bob :|hi alice")});
        QCOMPARE(host.entries(LogColour::Navy), QStringList{QStringLiteral("|[09:05] bob :|hi alice")});
    }

    void aCallerShowsUnderTheNameItIsKnownBy_data()
    {
        QTest::addColumn<bool>("fromHerAddress");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("alice, her name") << true << QByteArray("alice :\r\nhi") << "alice" << "|[09:05] alice :|hi";
        QTest::newRow("alice, another name") << true << QByteArray("bob :\r\nhi") << "alice"
                                             << "|[09:05] alice, as 'bob' :|hi";
        QTest::newRow("alice, no name") << true << QByteArray("hi") << "alice" << "|[09:05] alice :|hi";
        // Her identifier from an address that is not hers names nobody.
        QTest::newRow("alice's identifier from elsewhere") << false << QByteArray("alice :\r\nhi") << "user"
                                                           << "|[09:05] user, as 'alice' :|hi";
    }
    void aCallerShowsUnderTheNameItIsKnownBy()
    {
        QFETCH(bool, fromHerAddress);
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Host host;
        Node *alice = host.bed.addNode(Alice, QStringLiteral("alice"));
        host.bed.introduce(host.bob, alice);
        const QString from = fromHerAddress ? Alice : QStringLiteral("127.0.1.4");
        auto caller = host.call(from, "<ZAT><" + alice->settings().machine_id.toLatin1() + ">");
        QVERIFY(caller);
        QCOMPARE(host.greeted.constFirst().at(1).toString(), name);
        QCOMPARE(host.entries(LogColour::Green), QStringList{ChatText::dated(Pinned) + QLatin1Char('(') + name + QStringLiteral(") Connected.")});
        QSignalSpy lines(&host.bob->chatHost(), &ChatHost::lineReceived);
        caller->send(line);
        QVERIFY(lines.wait(5000));
        QCOMPARE(host.entries(LogColour::Blue), QStringList{shown});
        QCOMPARE(lines.constFirst().at(1).toString(), shown.mid(9).replace(QLatin1Char('|'), QStringLiteral("\r\n")));
    }

    void theBytesOnTheWireAndACallerWithoutAnEntry()
    {
        Host host;
        // The greeting and the first line in one read: a tab and a line.
        auto eve = host.call(QStringLiteral("127.0.1.4"), "<ZAT><3F000000AA>eve :\r\nhi");
        QVERIFY(eve);
        QCOMPARE(host.greeted.constFirst().at(1).toString(), QStringLiteral("user"));
        QTRY_COMPARE(host.entries(LogColour::Blue), QStringList{QStringLiteral("|[09:05] user, as 'eve' :|hi")});
        host.bob->chatHost().ch_sendClick(QStringLiteral("a\nb"), host.bob->chatHost().connections().constFirst(), false);
        QCOMPARE(eve->readExactly(11), QByteArray("bob :\r\na\r\nb"));

        // A caller's own side: the greeting once connected, then its lines.
        QTcpServer carol;
        QVERIFY(carol.listen(QHostAddress(QStringLiteral("127.0.1.5")), portNumber(Port::Chat, host.bed.portOffset())));
        ChatCall call(host.bob->context(), QStringLiteral("carol"), QStringLiteral("127.0.1.5"), false);
        call.FormShow();
        QVERIFY(carol.waitForNewConnection(5000));
        QTcpSocket *in = carol.nextPendingConnection();
        QByteArray got;
        QTRY_COMPARE((got += in->readAll()), "<ZAT><" + host.bob->settings().machine_id.toLatin1() + ">");
        call.ch_sendClick(QStringLiteral("hey"));
        QTRY_COMPARE((got += in->readAll()).mid(17), QByteArray("bob :\r\nhey"));
    }

    void selectedUserOrAllUsers()
    {
        Host host;
        QVERIFY(host.callTwice());
        RawPeer *first = host.first.get();
        RawPeer *second = host.second.get();
        ChatHost &chat = host.bob->chatHost();
        QCOMPARE(chat.connections().size(), 2);

        chat.ch_sendClick(QStringLiteral("to you"), chat.connections().at(1), false);
        QCOMPARE(second->readExactly(13), QByteArray("bob :\r\nto you"));
        chat.ch_sendClick(QStringLiteral("to all"), chat.connections().at(1), true);
        QCOMPARE(second->readExactly(13), QByteArray("bob :\r\nto all"));
        // The first caller's first bytes are the line to all: the selected line never reached it.
        QCOMPARE(first->readExactly(13), QByteArray("bob :\r\nto all"));
        QCOMPARE(host.entries(LogColour::Navy),
                 (QStringList{QStringLiteral("|[09:05] bob :|to you"), QStringLiteral("|[09:05] bob :|to all")}));
    }

    void anAwayUserAnswersEveryLine()
    {
        Host host;
        host.bob->state().setAway(true);
        auto eve = host.call(QStringLiteral("127.0.1.4"));
        QVERIFY(eve);
        const QByteArray away = "!!! message sent, the user (bob) is AWAY";
        for (const QByteArray &line : {QByteArray("eve :\r\nping"), QByteArray("eve :\r\nstill there?")}) {
            eve->send(line);
            QCOMPARE(eve->readExactly(away.size()), away);
        }
        QCOMPARE(host.entries(LogColour::Ochre),
                 QStringList(2, QStringLiteral("|[09:05] \"AWAY\" message was sent to (user)")));
    }

    void aCallerLeaving()
    {
        Host host;
        QVERIFY(host.callTwice());
        RawPeer *first = host.first.get();
        RawPeer *second = host.second.get();
        ChatHost &chat = host.bob->chatHost();
        QSignalSpy left(&chat, &ChatHost::callerLeft);
        QSignalSpy count(&chat, &ChatHost::countChanged);
        PeerSocket *leaving = chat.connections().constFirst();

        first->socket().disconnectFromHost();
        QVERIFY(left.wait(5000));
        QCOMPARE(left.constFirst().at(0).value<PeerSocket *>(), leaving);
        QCOMPARE(count.constLast().at(0).toString(), QStringLiteral(" 1 Users"));
        QCOMPARE(host.entries(LogColour::Red), QStringList{QStringLiteral("|[09:05] (user) Disconnected !")});
        QCOMPARE(chat.connections().size(), 1);

        second->socket().disconnectFromHost();
        QVERIFY(left.wait(5000));
        QCOMPARE(count.constLast().at(0).toString(), QStringLiteral(" 0 Users"));
        QVERIFY(chat.connections().isEmpty());
    }

    // The called side's conversation reaches Chat.txt once its last caller
    // has gone, each part once; with saving off, nothing is written.
    void theCalledSideSavesItsConversation_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save_chat on") << true;
        QTest::newRow("save_chat off") << false;
    }
    void theCalledSideSavesItsConversation()
    {
        QFETCH(bool, save);
        Host host;
        host.bob->settings().save_chat = save;
        const QString chatFile = host.bob->config().chatPath();
        QFile::remove(chatFile);
        QSignalSpy left(&host.bob->chatHost(), &ChatHost::callerLeft);
        for (const QByteArray &line : {QByteArray("carol :\r\nfirst words"), QByteArray("carol :\r\nsecond words")}) {
            std::unique_ptr<RawPeer> caller = host.call(QStringLiteral("127.0.1.4"));
            QVERIFY(caller);
            caller->send(line);
            QTRY_VERIFY(host.transcript().plainText().contains(QString::fromLatin1(line.mid(9))));
            caller->socket().disconnectFromHost();
            QVERIFY(left.wait(5000));
        }
        host.bob->close();
        const QByteArray saved = fileBytes(chatFile);
        if (!save) {
            QCOMPARE(saved, QByteArray("(missing)"));
            return;
        }
        QCOMPARE(saved.count("Chat saved  : "), 2);
        QCOMPARE(saved.count("first words"), 1);
        QCOMPARE(saved.count("second words"), 1);
        QVERIFY(saved.indexOf("first words") < saved.indexOf("second words"));
    }

    void hostileCallersLeaveTheOthersChatting()
    {
        Host host;
        auto good = host.call(QStringLiteral("127.0.1.4"));
        auto garbage = host.call(QStringLiteral("127.0.1.5"), QByteArray("\0\xff\x01<ZAT", 8));
        auto big = host.call(QStringLiteral("127.0.1.6"));
        auto flood = host.call(QStringLiteral("127.0.1.7"));
        QVERIFY(good && garbage && big && flood);

        big->send("x :\r\n" + QByteArray(1024 * 1024, 'x'));
        flood->send(QByteArray(ChatText::MaxPerMinute + 1024 * 1024, 'y'));
        QVERIFY(flood->waitForClosed(10000));
        // Another connection from the same address gains nothing within the minute.
        RawPeer again(QStringLiteral("127.0.1.7"));
        QVERIFY(again.connectTo(Bob, portNumber(Port::Chat, host.bed.portOffset())));
        again.send("<ZAT><3F000000BB>");
        QVERIFY(again.waitForClosed(5000));
        QCOMPARE(host.greeted.size(), 3);

        // Whatever arrived, no entry of the transcript holds more than one cut read.
        QTRY_VERIFY(host.entries(LogColour::Blue).join(QString()).count(QLatin1Char('x')) >= ChatText::MaxText);
        QVERIFY(linesAreCut(host.transcript()));

        ChatHost &chat = host.bob->chatHost();
        good->send("eve :\r\n<b>still</b> here");
        QTRY_VERIFY(host.entries(LogColour::Blue).contains(QStringLiteral("|[09:05] user, as 'eve' :|<b>still</b> here")));
        chat.ch_sendClick(QStringLiteral("good"), chat.connections().constFirst(), false);
        QCOMPARE(good->readExactly(11), QByteArray("bob :\r\ngood"));
        QCOMPARE(big->socket().state(), QAbstractSocket::ConnectedState);
    }
};

QTEST_GUILESS_MAIN(TestChatHost)
#include "tst_chathost.moc"
