#include "app/core/Timings.h"
#include "net/core/CopyIdentity.h"
#include "net/core/Ports.h"
#include "net/core/SecureChannel.h"
#include "net/core/SecureSocket.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// Floods of the secure port from a stranger with a key of its own: handshakes
// never begun or never finished, and handshakes done with the line that names
// the port never sent or never finished. Each address is held to its share,
// the silent ones to the port's silent places, every one of them to the
// first step's time; a met peer whose key is pinned is served meanwhile.
namespace {

const QString HostAddress = QStringLiteral("127.0.1.2");
const QString PeerAddress = QStringLiteral("127.0.1.3");
const QString Flooder = QStringLiteral("127.0.1.40");
// The secure port's share of one address.
constexpr int Share = 128;
// The time a connection has for its handshake and its line.
const int FirstMs = Timings().firstMessage;
// A met peer's listing arrives within this while a flood lasts, as in the
// floods of the plain ports (a sanitized debug build runs several times slower).
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 ListingLimitMs = 4000;
#else
constexpr qint64 ListingLimitMs = 1000;
#endif

// What a flooding connection does, and where it stops.
enum class Kind {
    Silent,     // a TCP connection, nothing sent
    HelloBegun, // the first bytes of a ClientHello
    Handshaken, // the handshake done, nothing after it
    LineBegun,  // the handshake done, the line naming the port begun
};

// A TLS record of a ClientHello that says 512 bytes follow, and 21 of them.
const QByteArray PartialHello = QByteArray::fromHex("1603010200010001fc0303") + QByteArray(16, '\x5a');

bool encrypts(Kind kind)
{
    return kind == Kind::Handshaken || kind == Kind::LineBegun;
}

// Connections from this process, opened together and held open by this side.
class Flood
{
public:
    explicit Flood(const QSslConfiguration &identity)
        : m_identity(identity)
    {
    }

    // Opens `count` connections of `kind` to `port` of `host`, from
    // `addresses` in turn. Returns how many reached the point where their
    // kind stops (connected, or the handshake done) within `waitMs`.
    int open(Kind kind, int count, const QStringList &addresses, const QString &host, quint16 port,
             int waitMs = 10000)
    {
        const size_t first = m_sockets.size();
        // A batch at a time, within the listener's backlog (a connection past
        // it waits a second for its SYN to go again), each batch waited for
        // by its sockets' signals: the steps of many handshakes take no sleeps.
        for (int i = 0; i < count;) {
            QEventLoop loop;
            int waiting = 0;
            const auto settled = [&] {
                if (--waiting == 0)
                    loop.quit();
            };
            for (int b = 0; b < Batch && i < count; ++b, ++i, ++waiting) {
                auto socket = std::make_unique<QSslSocket>();
                QSslSocket *s = socket.get();
                s->bind(QHostAddress(addresses.at(i % addresses.size())));
                // Once only, whichever comes first: its stop, or its end.
                auto once = std::make_shared<bool>(false);
                const auto done = [once, settled] {
                    if (!std::exchange(*once, true))
                        settled();
                };
                QObject::connect(s, &QAbstractSocket::disconnected, &loop, done);
                QObject::connect(s, &QAbstractSocket::errorOccurred, &loop, done);
                if (encrypts(kind)) {
                    s->setSslConfiguration(m_identity);
                    QObject::connect(s, &QSslSocket::sslErrors, s,
                                     [s](const QList<QSslError> &errors) { s->ignoreSslErrors(errors); });
                    QObject::connect(s, &QSslSocket::encrypted, &loop, [s, kind, done] {
                        if (kind == Kind::LineBegun)
                            s->write("72");
                        done();
                    });
                    s->connectToHostEncrypted(host, port, QString());
                } else {
                    QObject::connect(s, &QAbstractSocket::connected, &loop, [s, kind, done] {
                        if (kind == Kind::HelloBegun)
                            s->write(PartialHello);
                        done();
                    });
                    s->connectToHost(host, port);
                }
                m_sockets.push_back(std::move(socket));
            }
            QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
            loop.exec(); // its connections go with it
        }
        return int(std::count_if(m_sockets.begin() + qsizetype(first), m_sockets.end(),
                                 [&](const auto &s) { return reached(kind, *s); }));
    }

    QSslSocket &at(size_t i) { return *m_sockets.at(i); }
    int closed() const
    {
        return int(std::count_if(m_sockets.begin(), m_sockets.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::UnconnectedState;
        }));
    }

private:
    static constexpr int Batch = 40;
    static bool reached(Kind kind, const QSslSocket &s)
    {
        return s.state() == QAbstractSocket::ConnectedState && (!encrypts(kind) || s.isEncrypted());
    }

    QSslConfiguration m_identity;
    std::vector<std::unique_ptr<QSslSocket>> m_sockets;
};

QStringList addressesFrom(int first, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("127.0.1.%1").arg(first + i);
    return list;
}

} // namespace

class TestSecureFlood : public QObject
{
    Q_OBJECT

    QTemporaryDir m_keys;
    QSslConfiguration m_stranger;

    // A copy and a peer that has met it, each with the other's key pinned:
    // whatever the peer asks goes through the secure port.
    struct Pair {
        TestBed bed;
        Node *host = nullptr;
        Node *peer = nullptr;
        quint16 securePort() const { return portNumber(Port::Secure, bed.portOffset()); }
    };
    static bool meet(Pair &pair, int firstMs)
    {
        Timings timings = pair.bed.timings();
        timings.firstMessage = firstMs;
        pair.bed.setTimings(timings);
        pair.host = pair.bed.addNode(HostAddress, QStringLiteral("host"));
        pair.peer = pair.bed.addNode(PeerAddress, QStringLiteral("peer"));
        writeFile(pair.host->settings().shared_folder + QStringLiteral("notes.txt"), 5);
        return pair.bed.meet({pair.host, pair.peer})
            && pair.peer->secure().standing(pair.host->settings().machine_id) == SecureChannel::Standing::Secure
            && pair.host->secure().standing(pair.peer->settings().machine_id) == SecureChannel::Standing::Secure;
    }

    // Milliseconds until the peer's listing of the host's shared folder
    // arrived, else -1.
    static qint64 listingMs(Pair &pair)
    {
        RecordTree::Node *host = pair.peer->users().FindUserNode(pair.host->settings().machine_id);
        if (!host)
            return -1;
        Explorer &explorer = pair.peer->explorer();
        QElapsedTimer clock;
        clock.start();
        explorer.exploreAAClick(host);
        const auto listed = [&] {
            return explorer.list().count() == 1 && explorer.list().rowAt(0)->caption == QLatin1String("notes.txt");
        };
        return QTest::qWaitFor(listed, int(2 * ListingLimitMs)) ? clock.elapsed() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QSslSocket::supportsSsl());
        const CopyIdentity identity = CopyIdentity::loadOrCreate(m_keys.path());
        QVERIFY(identity.isValid());
        m_stranger = secureConfiguration(identity);
    }

    void oneAddressIsHeldToItsShareAndTheFirstStep_data()
    {
        QTest::addColumn<int>("kindNumber");
        QTest::newRow("handshakes never begun") << int(Kind::Silent);
        QTest::newRow("handshakes never finished") << int(Kind::HelloBegun);
        QTest::newRow("handshakes done, no line") << int(Kind::Handshaken);
        QTest::newRow("a line begun, never finished") << int(Kind::LineBegun);
    }
    void oneAddressIsHeldToItsShareAndTheFirstStep()
    {
        QFETCH(int, kindNumber);
        const Kind kind = Kind(kindNumber);
        Pair pair;
        QVERIFY(meet(pair, FirstMs));
        QElapsedTimer clock;
        clock.start();
        Flood crowd(m_stranger);
        QCOMPARE(crowd.open(kind, Share, {Flooder}, HostAddress, pair.securePort()), Share);
        const qint64 opened = clock.elapsed();
        // One past the share is closed at once; the share stays.
        Flood past(m_stranger);
        QCOMPARE(past.open(Kind::Silent, 1, {Flooder}, HostAddress, pair.securePort()), 1);
        QTRY_COMPARE_WITH_TIMEOUT(past.closed(), 1, FirstMs / 2);
        QCOMPARE(crowd.closed(), 0);
        // The peer is served meanwhile.
        const qint64 listing = listingMs(pair);
        QVERIFY2(listing >= 0 && listing < ListingLimitMs, qPrintable(QString::number(listing)));
        // The first step's time closes them all, and not before it.
        QVERIFY(QTest::qWaitFor([&] { return crowd.closed() > 0; }, 2 * FirstMs));
        const qint64 firstClosed = clock.elapsed();
        QVERIFY2(firstClosed >= FirstMs * 9 / 10, qPrintable(QString::number(firstClosed)));
        QTRY_COMPARE_WITH_TIMEOUT(crowd.closed(), Share, FirstMs);
        qInfo("opened in %lld ms, the peer's listing in %lld ms, the first closed at %lld ms", opened, listing,
              firstClosed);
        // The address's places are its own again.
        Flood again(m_stranger);
        QCOMPARE(again.open(Kind::Handshaken, 1, {Flooder}, HostAddress, pair.securePort()), 1);
    }

    // Handshakes done and nothing sent count among the port's silent
    // connections: past their places the oldest goes for a newcomer.
    void idleHandshakesTakeTheSilentPlacesOldestFirst()
    {
        Pair pair;
        // Time enough for every handshake of the crowd, however loaded the machine.
        QVERIFY(meet(pair, 60000));
        const QStringList strangers = addressesFrom(41, 4);
        QElapsedTimer clock;
        clock.start();
        Flood crowd(m_stranger);
        QCOMPARE(crowd.open(Kind::Handshaken, 1, strangers, HostAddress, pair.securePort()), 1);
        QCOMPARE(crowd.open(Kind::Handshaken, 255, strangers, HostAddress, pair.securePort()), 255);
        qInfo("256 handshakes in %lld ms", clock.elapsed());
        QCOMPARE(crowd.closed(), 0);
        Flood newcomer(m_stranger);
        QCOMPARE(newcomer.open(Kind::Handshaken, 1, {Flooder}, HostAddress, pair.securePort()), 1);
        QTRY_COMPARE_WITH_TIMEOUT(crowd.at(0).state(), QAbstractSocket::UnconnectedState, 2000);
        QCOMPARE(crowd.closed(), 1);
        // A peer's connection is silent too until its line has come: it
        // takes a place the same way, and is served.
        const qint64 listing = listingMs(pair);
        QVERIFY2(listing >= 0 && listing < ListingLimitMs, qPrintable(QString::number(listing)));
        QCOMPARE(newcomer.closed(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSecureFlood)
#include "tst_secureflood.moc"
