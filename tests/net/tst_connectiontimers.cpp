#include "net/core/ConnectionTimers.h"
#include "net/core/PeerSocket.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

// Ticks are short here; the counts are what matters, not the clock.
constexpr int Tick = 20;

class TestConnectionTimers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void watchdogFreesAConnectionThatNeverConnectsAtTheTenthTick()
    {
        // Nothing listens there: the connection is refused and stays down.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 deadPort = probe.serverPort();
        probe.close();

        QPointer<PeerSocket> socket = new PeerSocket;
        QTimer *watchdog = ConnectionTimers::attachConnectWatchdog(socket, Tick);
        QSignalSpy ticks(watchdog, &QTimer::timeout);
        socket->connectFrom(QHostAddress(), QStringLiteral("127.0.0.1"), deadPort);
        QTRY_VERIFY_WITH_TIMEOUT(socket.isNull(), 5000);
        QCOMPARE(ticks.count(), ConnectionTimers::MaxTicks);
    }

    void watchdogGoesOnceConnectedAndTheConnectionLivesOn()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QPointer<PeerSocket> socket = new PeerSocket;
        QPointer<QTimer> watchdog = ConnectionTimers::attachConnectWatchdog(socket, Tick);
        socket->connectFrom(QHostAddress(), QStringLiteral("127.0.0.1"), server.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(watchdog.isNull(), 5000);
        QVERIFY(!socket.isNull());
        QVERIFY(socket->isUp());
        // Well past ten ticks the connection is still there.
        QTest::qWait(Tick * 15);
        QVERIFY(!socket.isNull());
        delete socket;
    }

    void lingerFreesAtTheTenthTickWhateverTheConnectionDoes()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QPointer<PeerSocket> socket = new PeerSocket;
        socket->connectFrom(QHostAddress(), QStringLiteral("127.0.0.1"), server.serverPort());
        QTimer *linger = ConnectionTimers::attachLinger(socket, Tick);
        QSignalSpy ticks(linger, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(socket.isNull(), 5000);
        QCOMPARE(ticks.count(), ConnectionTimers::MaxTicks);
    }

    void searchLifetimeFreesAndReportsOnce()
    {
        QPointer<PeerSocket> socket = new PeerSocket;
        int expired = 0;
        ConnectionTimers::attachSearchLifetime(socket, Tick, [&expired] { ++expired; });
        QTRY_VERIFY_WITH_TIMEOUT(socket.isNull(), 5000);
        QCOMPARE(expired, 1);
    }
};

QTEST_GUILESS_MAIN(TestConnectionTimers)
#include "tst_connectiontimers.moc"
