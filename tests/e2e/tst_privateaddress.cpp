// A real copy on an address of a private range, behind a translator, as
// the public copies and the directory see it.
#include "net/core/Ports.h"
#include "testbed/CopyProcess.h"
#include "testbed/DirectoryRequests.h"
#include "testbed/Namespaces.h"
#include "testbed/OutsideHost.h"
#include "testbed/RawPeer.h"

#include <QTest>

class TestPrivateAddress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aCopyOnAPrivateRangeGreetsAsPrivate_data()
    {
        QTest::addColumn<QString>("insideNet");
        QTest::newRow("10/8") << QStringLiteral("10.77.0");
        QTest::newRow("carriers' 100.64/10") << QStringLiteral("100.64.77");
    }
    void aCopyOnAPrivateRangeGreetsAsPrivate()
    {
        QFETCH(QString, insideNet);
        Namespaces net(QStringLiteral("pa"));
        HomeLine line;
        line.outsideNet = QStringLiteral("203.0.113");
        line.insideNet = insideNet;
        line.build(net);
        VERIFY_NAMESPACES(net);
        OutsideHost outside(net, line);
        QVERIFY(outside.ready());
        // The public copy: a raw peer on the greeting port of the outside
        // host, checked in with the directory as a copy checks in.
        RawListener publicCopy;
        QVERIFY(publicCopy.listenOn(line.outsideHost(), portNumber(Port::Control, 0)));
        RawClient checkIn(outside.directory.port(), rawGet(checkInTarget(line.outsideHost().toLatin1())), {},
            QHostAddress(line.outsideHost()));
        QTRY_VERIFY(checkIn.done());
        QVERIFY2(listedAddresses(checkIn.body()).contains(line.outsideHost().toLatin1()), checkIn.answer().constData());

        CopyProcess copy(outside.dir.filePath(QStringLiteral("attic")), QStringLiteral("attic"));
        QVERIFY(copy.start(net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));

        // It finds the public copy in the list and greets it from behind
        // the router, as a copy that cannot be reached.
        const std::unique_ptr<RawPeer> greeter = publicCopy.next(30000);
        QVERIFY(greeter);
        QCOMPARE(greeter->socket().peerAddress().toString(), line.routerOutside());
        const QByteArray greeting = greeter->readUntil("</4>", 10000);
        QVERIFY2(greeting.startsWith("<oRv><NIC>attic<1>"), greeting.constData());
        QVERIFY2(greeting.contains("</2><3>" + copy.identifier().toLatin1() + "</3><4>"), greeting.constData());

        QTRY_COMPARE_WITH_TIMEOUT(copy.state(), QStringLiteral("running"), 30000);
        const QJsonObject state = copy.api("GET", QStringLiteral("/state")).body;
        QCOMPARE(state.value(QStringLiteral("address")).toString(), line.insideHost());
        QCOMPARE(state.value(QStringLiteral("public")), QJsonValue(false));
    }
};

QTEST_GUILESS_MAIN(TestPrivateAddress)
#include "tst_privateaddress.moc"
