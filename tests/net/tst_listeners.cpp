#include "app/core/Timings.h"
#include "net/core/Listeners.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

// The listeners' own bounds, without a service behind them: each source
// address has a share of a port's connections, and each connection a time
// for its next step.
namespace {

const QString Host = QStringLiteral("127.0.1.90");
const QString Crowd = QStringLiteral("127.0.1.91"); // one address that takes its whole share
const QString Other = QStringLiteral("127.0.1.92");

QHostAddress at(const QString &address)
{
    return QHostAddress(address);
}

} // namespace

class TestListeners : public QObject
{
    Q_OBJECT

    Timings m_timings = [] {
        Timings t = Timings::scaled(0.1);
        t.firstMessage = 500;
        return t;
    }();
    int m_offset = 0;
    std::unique_ptr<Listeners> m_listeners;
    // What the transfer ports hand on, kept as their services keep it.
    std::vector<std::pair<std::unique_ptr<RawPeer>, ConnectionHold>> m_handedOn;

    quint16 port(Port p) const { return portNumber(p, m_offset); }

    int heldBy(Port p, const QString &address) const
    {
        if (auto *peers = qobject_cast<PeerServer *>(m_listeners->server(p)))
            return peers->heldBy(at(address));
        return m_listeners->blocking(p)->heldBy(at(address));
    }

    std::unique_ptr<RawPeer> connectFrom(const QString &from, Port p, const QByteArray &first)
    {
        auto peer = std::make_unique<RawPeer>(from);
        if (!peer->connectTo(Host, port(p), 2000))
            return nullptr;
        if (!first.isEmpty())
            peer->send(first);
        return peer;
    }

private Q_SLOTS:
    void init()
    {
        m_offset = TestBed::findFreeOffset();
        m_listeners = std::make_unique<Listeners>(m_timings);
        QVERIFY(m_listeners->StartListeners(true, at(Host), m_offset).isEmpty());
        QVERIFY(!m_listeners->open(Port::Board, at(Host), m_offset));
        // Connections are taken from the listeners as the services take them.
        for (Port p : {Port::Control, Port::Link, Port::Chat, Port::Listing, Port::Board}) {
            QTcpServer *server = m_listeners->server(p);
            connect(server, &QTcpServer::newConnection, this, [server] {
                while (server->nextPendingConnection()) {
                }
            });
        }
        for (Port p : {Port::Transfer, Port::LinkTransfer})
            connect(m_listeners->blocking(p), &BlockingListener::descriptorArrived, this,
                    [this](qintptr descriptor, const ConnectionHold &hold) {
                        auto peer = std::make_unique<RawPeer>();
                        QVERIFY(peer->adopt(descriptor));
                        m_handedOn.emplace_back(std::move(peer), hold);
                    });
    }
    void cleanup()
    {
        m_handedOn.clear();
        m_listeners.reset();
    }

    void anAddressPastItsShareIsRefusedAndOthersAreServed_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("share");
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("715") << int(Port::Control) << 64 << QByteArray();
        QTest::newRow("717") << int(Port::Link) << 40 << QByteArray();
        QTest::newRow("719") << int(Port::Chat) << 16 << QByteArray();
        QTest::newRow("721") << int(Port::Transfer) << 32 << QByteArray("MAXUP");
        QTest::newRow("722") << int(Port::LinkTransfer) << 32 << QByteArray();
        QTest::newRow("724") << int(Port::Listing) << 64 << QByteArray();
        QTest::newRow("1027") << int(Port::Board) << 16 << QByteArray();
    }
    void anAddressPastItsShareIsRefusedAndOthersAreServed()
    {
        QFETCH(int, target);
        QFETCH(int, share);
        QFETCH(QByteArray, refusal);
        const Port p = Port(target);
        // A downloader waits for the uploader's word before it speaks.
        const QByteArray first = p == Port::Transfer ? QByteArray() : QByteArray("x");
        std::vector<std::unique_ptr<RawPeer>> crowd;
        for (int i = 0; i < share; ++i) {
            crowd.push_back(connectFrom(Crowd, p, first));
            QVERIFY(crowd.back());
        }
        QTRY_COMPARE(heldBy(p, Crowd), share);
        // One more from that address is closed at once, told only what the port tells anyone it cannot serve now.
        auto past = connectFrom(Crowd, p, first);
        QVERIFY(past);
        QVERIFY(past->waitForClosed(2000));
        QCOMPARE(past->readUntilClosed(0), refusal);
        QCOMPARE(heldBy(p, Crowd), share);
        // Another address is served at once.
        auto other = connectFrom(Other, p, first);
        QVERIFY(other);
        QTRY_COMPARE_WITH_TIMEOUT(heldBy(p, Other), 1, 1000);
        QCOMPARE(other->socket().state(), QAbstractSocket::ConnectedState);
        // A place that frees is the address's again.
        crowd.front().reset();
        if (p == Port::Transfer || p == Port::LinkTransfer)
            m_handedOn.erase(m_handedOn.begin()); // the service ends the first connection
        QTRY_COMPARE(heldBy(p, Crowd), share - 1);
        auto again = connectFrom(Crowd, p, first);
        QVERIFY(again);
        QTRY_COMPARE(heldBy(p, Crowd), share);
        QVERIFY(!again->waitForClosed(50));
    }

    void eachStepHasItsTime_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("nextMs"); // 0: a connection that has spoken may rest
        QTest::newRow("715") << int(Port::Control) << m_timings.searchLifetime;
        QTest::newRow("717") << int(Port::Link) << 0;
        QTest::newRow("719") << int(Port::Chat) << 0;
        QTest::newRow("724") << int(Port::Listing) << 0;
        QTest::newRow("1027") << int(Port::Board) << 0;
    }
    void eachStepHasItsTime()
    {
        QFETCH(int, target);
        QFETCH(int, nextMs);
        const Port p = Port(target);
        const int firstMs = m_timings.firstMessage;
        QElapsedTimer clock;
        clock.start();
        auto spoken = connectFrom(Other, p, "<hello>");
        auto silent = connectFrom(Crowd, p, QByteArray());
        QVERIFY(spoken && silent);
        // Nothing said: closed once the first message is due.
        QVERIFY(silent->waitForClosed(firstMs * 10));
        QVERIFY2(clock.elapsed() >= firstMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(spoken->socket().state(), QAbstractSocket::ConnectedState);
        if (nextMs == 0) {
            // Another first message's time goes by; the one that spoke stays.
            auto later = connectFrom(Crowd, p, QByteArray());
            QVERIFY(later && later->waitForClosed(firstMs * 10));
            QCOMPARE(spoken->socket().state(), QAbstractSocket::ConnectedState);
            return;
        }
        // A further message gives the connection its time afresh; then with nothing moving it goes.
        spoken->send("<again>");
        clock.restart();
        QVERIFY(spoken->waitForClosed(nextMs * 3));
        QVERIFY2(clock.elapsed() >= nextMs * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestListeners)
#include "tst_listeners.moc"
