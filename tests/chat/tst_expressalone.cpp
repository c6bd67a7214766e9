#include "chat/core/ExpressMessages.h"
#include "net/core/Ports.h"
#include "testbed/LoneService.h"
#include "testbed/TestBed.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Express messages built alone: the bytes a message leaves with, and what
// the copy's dispatch of an arrived one shows, without a second copy.
namespace {

const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");

QStringList lines(const EventLog &log)
{
    QStringList out;
    for (const EventLog::Entry &e : log.entries())
        out << e.lines.join(QLatin1Char('|')).mid(8); // without the "[hh:mm] " stamp
    return out;
}

} // namespace

class TestExpressAlone : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A message leaves as one write on the user's control port, and the log
    // says whether it left.
    void aMessageLeavesAsTyped_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("logged");
        QTest::newRow("the user listens") << true << QStringLiteral("Message sent to : bob");
        QTest::newRow("nobody listens") << false << QStringLiteral("Error sending message to : bob");
    }
    void aMessageLeavesAsTyped()
    {
        QFETCH(bool, listening);
        QFETCH(QString, logged);
        const int offset = TestBed::findFreeOffset();
        LoneService parts(0.03, Alice, offset);
        ExpressMessages express(parts.context);
        QTcpServer bob;
        if (listening)
            QVERIFY(bob.listen(QHostAddress(Bob), portNumber(Port::Control, offset)));
        const quint64 bobNode = parts.users
                                    .AddUserNode({Bob, QStringLiteral("bob"), QString(), 1, QStringLiteral("#"),
                                                  QStringLiteral("3F0000BEEF"), QString()})
                                    ->id;

        QVERIFY(express.sendText(bobNode, QStringLiteral("<b>tea</b> & cups")));
        if (listening) {
            QVERIFY(bob.waitForNewConnection(5000));
            QTcpSocket *in = bob.nextPendingConnection();
            QByteArray got;
            QTRY_VERIFY_WITH_TIMEOUT((got += in->readAll()).size() > 0 && in->state() != QAbstractSocket::ConnectedState, 5000);
            got += in->readAll();
            QCOMPARE(got, QByteArray("<3F0000A11C><MXP><n>alice</n><c><b>tea</b> & cups</c>"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(lines(parts.log), QStringList{logged}, 5000);
    }

    // What the control port's dispatch hands over shows under the name this
    // copy knows the sender by, the text as it came.
    void anArrivedMessageShowsUnderTheKnownName()
    {
        LoneService parts;
        ExpressMessages express(parts.context);
        QSignalSpy arrived(&express, &ExpressMessages::expressMessageArrived);
        express.show_express_message(QStringLiteral("carol"), "<n>bob</n><c>meet at <i>5</i></c>");
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(0).toString(), QStringLiteral("carol, as 'bob'"));
        QCOMPARE(arrived.at(0).at(1).toString(), QStringLiteral("meet at <i>5</i>"));
    }
};

QTEST_GUILESS_MAIN(TestExpressAlone)
#include "tst_expressalone.moc"
