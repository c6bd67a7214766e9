#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/FolderListing.h"
#include "share/core/ListingService.h"
#include "share/core/ShareWorkQueue.h"
#include "testbed/ProcessStatus.h"
#include "testbed/RawPeer.h"
#include "testbed/SendQueues.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtEndian>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int FloodConnections = 200;
constexpr int BigFolderEntries = 60000;
constexpr qint64 GreetingLimitMs = 100;
constexpr qint64 SmallListingLimitMs = 1000;
// What the process may keep once the flood has gone: allocator slack, not answers.
constexpr qint64 ResidentToleranceKiB = 8 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif

const QString Alice = QStringLiteral("127.0.1.2");
const QString Carol = QStringLiteral("127.0.1.4");
const QByteArray CarolId = "3F0000CAFE";

QByteArray request(const QByteArray &id, const QByteArray &path)
{
    return '<' + id + "><XPL>" + path + "</XPL>";
}

// The largest kernel send queue among the connections accepted on `port` of `address`.
qint64 largestSendQueue(const QString &address, quint16 port)
{
    const auto queues = sendQueues(address, port);
    if (!queues)
        return -1;
    return queues->isEmpty() ? 0 : *std::max_element(queues->cbegin(), queues->cend());
}

// Milliseconds from sending `message` until `count` bytes of answer came (into `answer`).
qint64 answerTime(RawPeer &peer, const QByteArray &message, qsizetype count, QByteArray &answer)
{
    QElapsedTimer clock;
    clock.start();
    peer.send(message);
    answer = peer.readExactly(count, 5000);
    return clock.elapsed();
}

} // namespace

class TestListingFlood : public QObject
{
    Q_OBJECT
    QTemporaryDir m_share; // big: 60,000 empty files; small: two
    int m_newcomers = 0;

    struct Figures {
        qint64 greetingMs;
        qint64 smallListingMs;
    };

    // A greeting from a peer alice has not met, and carol's small listing.
    Figures measure(TestBed &bed, Node *alice)
    {
        Figures f{-1, -1};
        RawPeer greeter(QStringLiteral("127.0.1.%1").arg(100 + ++m_newcomers));
        if (!greeter.connectTo(Alice, portNumber(Port::Control, bed.portOffset())))
            return f;
        QByteArray answer;
        const QByteArray id = "3F0000AA" + QByteArray::number(m_newcomers).rightJustified(2, '0');
        f.greetingMs = answerTime(greeter, "<oRv><NIK>newcomer<1>44</1><2>hi</2><3>" + id + "</3><4>#</4>",
                                  15, answer);
        if (answer != "<oRv><NIK>alice")
            f.greetingMs = -1;

        RawPeer carol(Carol);
        if (!carol.connectTo(Alice, portNumber(Port::Listing, bed.portOffset())))
            return f;
        const QByteArray small = "<ix>" + alice->settings().machine_id.toLatin1()
                                 + "</ix>\r\n<f>a.txt<|>0\r\n<f>b.txt<|>0\r\n<tzzend>";
        f.smallListingMs = answerTime(carol, request(CarolId, "\\small\\"), small.size(), answer);
        if (answer != small)
            f.smallListingMs = -1;
        return f;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (residentKiB() < 0)
            QSKIP("memory and descriptors are read from /proc");
        QDir share(m_share.path());
        QVERIFY(share.mkpath(QStringLiteral("big")) && share.mkpath(QStringLiteral("small")));
        for (const char *name : {"small/a.txt", "small/b.txt"})
            QVERIFY(QFile(share.filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
        for (int i = 0; i < BigFolderEntries; ++i)
            QVERIFY(QFile(share.filePath(QStringLiteral("big/track %1.mp3").arg(i, 5, 10, QLatin1Char('0'))))
                        .open(QIODevice::WriteOnly));
    }

    void neverReadingPeersHoldUpNobody_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<qsizetype>("budget");
        QTest::newRow("one address") << 1 << ListingService::DefaultAnswerBudget;
        // A smaller budget fills sooner: each listing costs a build.
        QTest::newRow("four addresses") << 4 << qsizetype(16 * 1024 * 1024);
        // Together they fill the budget while each stays within its share.
        QTest::newRow("two hundred addresses") << FloodConnections << qsizetype(8 * 1024 * 1024);
    }
    void neverReadingPeersHoldUpNobody()
    {
        QFETCH(int, addresses);
        QFETCH(qsizetype, budget);
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        alice->settings().shared_folder = m_share.path() + QLatin1Char('/');
        alice->goClick();
        ListingService &service = alice->listing();
        service.setAnswerBudget(budget);
        ShareWorkQueue &work = alice->shareWork();
        const quint16 listingPort = portNumber(Port::Listing, bed.portOffset());

        QStringList flooders;
        QList<QByteArray> flooderIds;
        for (int i = 0; i < addresses; ++i) {
            flooders << QStringLiteral("127.0.2.%1").arg(10 + i);
            flooderIds << "3F0000F" + QByteArray::number(100 + i);
            // Known as a greeting would have made them, without 200 greetings' wait.
            QVERIFY(alice->users().AddUserNode({flooders.last(), QStringLiteral("flood"), QString(), 1,
                                                QStringLiteral("#"), QString::fromLatin1(flooderIds.last()),
                                                QString()}));
        }
        QVERIFY(bed.greetAs(alice, Carol, "carol", CarolId));

        // One reader takes the big listing whole, byte for byte; the process
        // is then at its working size.
        const QByteArray big = BuildFolderListing(m_share.filePath(QStringLiteral("big")),
                                                  alice->settings().machine_id.toLatin1());
        {
            RawPeer reader(Carol);
            QVERIFY(reader.connectTo(Alice, listingPort));
            reader.send(request(CarolId, "\\big\\"));
            QVERIFY(reader.readExactly(big.size(), 20000) == big);
        }
        QTRY_COMPARE(service.connections(), 0);
        const qint64 rssBefore = residentKiB();
        const int fdBefore = openDescriptors();

        // The flood: every connection asks for the big folder and reads
        // nothing; each address opens as many as the port lets it hold.
        const int connections =
            std::min(FloodConnections, addresses * PortRules::forPort(Port::Listing, bed.timings()).perAddress);
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < connections; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setReadBufferSize(1);
            QVERIFY(socket->bind(QHostAddress(flooders.at(i % addresses))));
            socket->connectToHost(Alice, listingPort);
            flood.push_back(std::move(socket));
            // A few at a time, within the listener's backlog.
            if (flood.size() % 25 == 0)
                QTRY_COMPARE(service.connections(), int(flood.size()));
        }
        for (int i = 0; i < connections; ++i)
            flood[i]->write(request(flooderIds.at(i % addresses), "\\big\\"));
        QTRY_VERIFY(service.listingsInProgress() > 0);

        const Figures rampUp = measure(bed, alice);
        // Settled: every listing asked for is built and held, or waits for room.
        QTRY_VERIFY_WITH_TIMEOUT(work.running() == 0 && work.waiting() == 0 && service.listingsInProgress() > 0,
                                 60000);
        const Figures settled = measure(bed, alice);
        const qint64 rssDuring = residentKiB();
        const int fdDuring = openDescriptors();
        const qsizetype held = service.unsentBytes();
        const qint64 sendQueue = largestSendQueue(Alice, listingPort);

        flood.clear();
        QTRY_COMPARE(service.connections(), 0);
        const qsizetype logged = alice->log().entries().size();
        QTRY_VERIFY(work.running() == 0 && work.waiting() == 0);
        QCOMPARE(service.listingsInProgress(), 0);
        QCOMPARE(service.unsentBytes(), 0);
        // Work for the closed connections was dropped, not finished and logged.
        QCOMPARE(alice->log().entries().size(), logged);
        // Each worker thread keeps a descriptor of its own until it retires.
        QTRY_VERIFY(openDescriptors() <= fdBefore + work.threads());
        // Freed memory goes back to the system shortly after the last answer
        // (not under AddressSanitizer, whose quarantine keeps freed memory).
        if (!UnderAddressSanitizer)
            QTRY_VERIFY_WITH_TIMEOUT(residentKiB() - rssBefore < ResidentToleranceKiB, 5000);
        const qint64 rssAfter = residentKiB();

        qInfo("greeting: %lld ms while building, %lld ms settled; small listing: %lld ms, %lld ms",
              rampUp.greetingMs, settled.greetingMs, rampUp.smallListingMs, settled.smallListingMs);
        qInfo("listing %lld bytes; held unsent %lld bytes; largest kernel send queue %lld bytes", qint64(big.size()),
              qint64(held), sendQueue);
        qInfo("RSS KiB before %lld, during %lld, after %lld; fds before %d, during %d, after %d", rssBefore,
              rssDuring, rssAfter, fdBefore, fdDuring, openDescriptors());

        for (const Figures &f : {rampUp, settled}) {
            QVERIFY2(f.greetingMs >= 0 && f.greetingMs < GreetingLimitMs, qPrintable(QString::number(f.greetingMs)));
            QVERIFY2(f.smallListingMs >= 0 && f.smallListingMs < SmallListingLimitMs,
                     qPrintable(QString::number(f.smallListingMs)));
        }
        // Held answers stay within the budget, but for one answer per build at once.
        QVERIFY(held <= budget + work.threads() * big.size());
        QVERIFY(held >= qsizetype(big.size()));
        // The kernel holds little for a peer that never reads (it doubles the figure asked for).
        QVERIFY2(sendQueue > 0 && sendQueue <= 4 * ListingService::SendBufferSize, qPrintable(QString::number(sendQueue)));
        if (!UnderAddressSanitizer)
            QVERIFY2(rssDuring - rssBefore < (budget + 32 * 1024 * 1024) / 1024,
                     qPrintable(QString::number(rssDuring - rssBefore)));
        if (!UnderAddressSanitizer)
            QVERIFY2(rssAfter - rssBefore < ResidentToleranceKiB, qPrintable(QString::number(rssAfter - rssBefore)));
    }
};

QTEST_GUILESS_MAIN(TestListingFlood)
#include "tst_listingflood.moc"
