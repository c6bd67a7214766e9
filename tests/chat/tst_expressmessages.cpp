#include "app/core/Node.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
const QString Carol = QStringLiteral("127.0.1.4");

quint64 know(Node *viewer, Node *other, const QString &address, const QString &nick)
{
    const QString id = other ? other->settings().machine_id : QStringLiteral("3F0000CA01");
    return viewer->users().AddUserNode({address, nick, QString(), 1, QStringLiteral("#"), id, QString()})->id;
}

QStringList linesOf(Node *node, LogColour colour)
{
    QStringList lines;
    for (const EventLog::Entry &e : node->log().entries())
        if (e.colour == colour)
            lines << e.lines.join(QLatin1Char('|')).mid(8); // without the "[hh:mm] " stamp
    return lines;
}
} // namespace

class TestExpressMessages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aMessageReachesTheOtherCopyAsItWasTyped()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        alice->goClick();
        bob->goClick();
        const quint64 bobNode = know(alice, bob, Bob, QStringLiteral("bob"));
        know(bob, alice, Alice, QStringLiteral("alice"));
        QSignalSpy arrived(&bob->expressMessages(), &ExpressMessages::expressMessageArrived);

        // An empty text sends nothing; the next one is the first to arrive.
        bed.prompts(alice).textAnswers = {QString(), QStringLiteral("<b>tea</b> at 5 & bring </n>cups")};
        alice->expressMessages().send_express_message(bobNode);
        alice->expressMessages().send_express_message(bobNode);
        QVERIFY(arrived.wait(5000));
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.constFirst().at(0).toString(), QStringLiteral("alice"));
        QCOMPARE(arrived.constFirst().at(1).toString(), QStringLiteral("<b>tea</b> at 5 & bring </n>cups"));
        QCOMPARE(bed.prompts(alice).questionsSeen.constFirst(), QStringLiteral(" Express-Message |Send message to : bob"));
        QCOMPARE(linesOf(alice, LogColour::Lime).filter(QStringLiteral("Message sent")),
                 QStringList{QStringLiteral("Message sent to : bob")});
    }

    void theSenderShowsUnderItsKnownName_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("its own name") << QByteArray("<n>carol</n><c>hi</c>") << QStringLiteral("carol");
        QTest::newRow("another user's name") << QByteArray("<n>bob</n><c>hi</c>") << QStringLiteral("carol, as 'bob'");
        QTest::newRow("no name") << QByteArray("<c>hi</c>") << QStringLiteral("carol");
    }
    void theSenderShowsUnderItsKnownName()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        TestBed bed;
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        bob->goClick();
        const QByteArray carolId = "3F0000CA01";
        QVERIFY(bed.greetAs(bob, Carol, "carol", carolId));
        QSignalSpy arrived(&bob->expressMessages(), &ExpressMessages::expressMessageArrived);

        RawPeer carol(Carol);
        QVERIFY(carol.connectTo(Bob, portNumber(Port::Control, bed.portOffset())));
        carol.send("<" + carolId + "><MXP>" + body);
        QVERIFY(arrived.wait(5000));
        QCOMPARE(arrived.constFirst().at(0).toString(), shown);
        QCOMPARE(arrived.constFirst().at(1).toString(), QStringLiteral("hi"));
    }

    void theBytesOnTheWireAndAnUnreachableAddressee()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        alice->goClick();
        QTcpServer carol;
        QVERIFY(carol.listen(QHostAddress(Carol), portNumber(Port::Control, bed.portOffset())));
        const quint64 carolNode = know(alice, nullptr, Carol, QStringLiteral("carol"));
        const quint64 daveNode = know(alice, nullptr, QStringLiteral("127.0.1.5"), QStringLiteral("dave"));
        bed.prompts(alice).textAnswers = {QStringLiteral("hello"), QStringLiteral("anyone?")};

        alice->expressMessages().send_express_message(carolNode);
        QVERIFY(carol.waitForNewConnection(5000));
        QTcpSocket *in = carol.nextPendingConnection();
        QByteArray got;
        QTRY_VERIFY((got += in->readAll()).endsWith("</c>"));
        QCOMPARE(got, "<" + alice->settings().machine_id.toLatin1() + "><MXP><n>alice</n><c>hello</c>");
        // The sender closes once the message is out.
        QTRY_COMPARE(in->state(), QAbstractSocket::UnconnectedState);

        alice->expressMessages().send_express_message(daveNode);
        QTRY_COMPARE(linesOf(alice, LogColour::Silver).filter(QStringLiteral("Error sending")), QStringList{QStringLiteral("Error sending message to : dave")});
    }
};

QTEST_GUILESS_MAIN(TestExpressMessages)
#include "tst_expressmessages.moc"
