#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/SearchService.h"
#include "share/core/ShareWorkQueue.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString BobAddress = QStringLiteral("127.0.1.3");
const QByteArray BobId = "3F0000BEEF";

QList<QByteArray> sortedLines(const QByteArray &answer)
{
    QList<QByteArray> lines = answer.split('\n');
    lines.removeLast();
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A known peer (bob unless told), as a raw socket on alice's control port,
// with alice's end of it in sight, so that the test knows when alice has
// read what it sent.
struct Asker {
    explicit Asker(const QString &from = BobAddress, const QByteArray &id = BobId)
        : peer(from)
        , id(id)
    {
    }
    RawPeer peer;
    QByteArray id;
    PeerSocket *aliceEnd = nullptr;

    bool connect(Node *alice, int portOffset)
    {
        if (!peer.connectTo(AliceAddress, portNumber(Port::Control, portOffset)))
            return false;
        QTcpServer *server = alice->listeners().server(Port::Control);
        return QTest::qWaitFor([&] {
            for (PeerSocket *s : server->findChildren<PeerSocket *>())
                if (s->peerPort() == peer.socket().localPort())
                    aliceEnd = s;
            return aliceEnd != nullptr;
        });
    }
    // Sends and returns once alice has read it.
    bool ask(const QByteArray &keyword)
    {
        QSignalSpy read(aliceEnd, &QIODevice::readyRead);
        peer.send("<" + id + "><FND><F>" + keyword + "</F>");
        return read.wait(5000) && aliceEnd->bytesAvailable() == 0;
    }
};

// Holds walks in their first folder until opened, every one of them.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

// The answering side, byte for byte, with bob as a raw socket.
class TestSearchService : public QObject
{
    Q_OBJECT
private:
    TestBed *m_bed = nullptr;
    Node *m_alice = nullptr;
    RecordTree::Node *m_bob = nullptr;
    QByteArray m_id;
    std::shared_ptr<Gate> m_gate;

    void holdWalks()
    {
        m_gate = std::make_shared<Gate>();
        m_alice->searchService().setFolderHook([gate = m_gate] { gate->wait(); });
    }

    QByteArray line(const QByteArray &path, const QByteArray &size) const
    {
        return "<i>" + m_id + "</i><f>" + path + "</f><z>" + size + "</z>\r";
    }

private Q_SLOTS:
    void init()
    {
        m_bed = new TestBed;
        m_alice = m_bed->addNode(AliceAddress, QStringLiteral("alice"));
        m_alice->goClick();
        QTRY_VERIFY(m_alice->listeners().isListening(Port::Control));
        m_id = m_alice->settings().machine_id.toLatin1();
        const QString root = m_alice->settings().shared_folder;
        QVERIFY(QDir(root).mkpath(QStringLiteral("mp3")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("music/rock")));
        writeFile(root + QStringLiteral("Song.MP3"), 3);
        writeFile(root + QStringLiteral("mp3s.txt"), 5);
        writeFile(root + QStringLiteral("mp3/inner.txt"), 1);
        writeFile(root + QStringLiteral("music/rock/deep.Mp3"), 7);
        writeFile(root + QStringLiteral("sentinel.mark"), 2);
        writeFile(root + QString::fromUtf8("caf\xc3\xa9.txt"), 4);
        QFile big(root + QStringLiteral("big.iso"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(3LL * 1024 * 1024 * 1024));
        big.close();
        m_bob = m_bed->greetAs(m_alice, BobAddress, "bob", BobId);
        QVERIFY(m_bob);
    }
    void cleanup()
    {
        if (m_gate)
            m_gate->release();
        m_gate.reset();
        delete m_bed;
        m_bed = nullptr;
    }

    void answersAreExactAndNoMatchSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("mp3: files, never the folder")
            << QByteArray("mp3")
            << QList<QByteArray>{"Song.MP3|3", "mp3s.txt|5", "music\\rock\\deep.Mp3|7"};
        QTest::newRow("relative path below a folder") << QByteArray("INNER") << QList<QByteArray>{"mp3\\inner.txt|1"};
        QTest::newRow("3 GiB file") << QByteArray("big") << QList<QByteArray>{"big.iso|-1073741824"};
        QTest::newRow("accented, same case") << QByteArray("F\xc3\xa9") << QList<QByteArray>{"caf\xc3\xa9.txt|4"};
        QTest::newRow("accented, other case") << QByteArray("f\xc3\x89") << QList<QByteArray>{};
        QTest::newRow("no match") << QByteArray("nothing here") << QList<QByteArray>{};
    }
    void answersAreExactAndNoMatchSendsNothing()
    {
        QFETCH(QByteArray, keyword);
        QFETCH(QList<QByteArray>, expected);
        QList<QByteArray> lines;
        qsizetype size = 0;
        for (const QByteArray &e : expected) {
            const QList<QByteArray> parts = e.split('|');
            lines << line(parts[0], parts[1]);
            size += lines.last().size() + 1;
        }
        std::sort(lines.begin(), lines.end());

        Asker bob;
        QVERIFY(bob.connect(m_alice, m_bed->portOffset()));
        QVERIFY(bob.ask(keyword));
        const QByteArray answer = bob.peer.readExactly(size);
        QCOMPARE(sortedLines(answer), lines);
        // Then nothing more: once the walk has ended, a second request's
        // answer is the next thing on the wire.
        QTRY_COMPARE(m_alice->searchService().answersInProgress(), 0);
        QVERIFY(bob.ask("sentinel"));
        const QByteArray next = line("sentinel.mark", "2") + '\n';
        QCOMPARE(bob.peer.readExactly(next.size()), next);
    }

    void theFirewallRuleSparesFavourites_data()
    {
        QTest::addColumn<bool>("fwAccess");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<bool>("answered");
        QTest::newRow("fw__access on, on line") << true << false << false;
        QTest::newRow("fw__access on, favourite") << true << true << true;
        QTest::newRow("fw__access off, on line") << false << false << true;
    }
    void theFirewallRuleSparesFavourites()
    {
        QFETCH(bool, fwAccess);
        QFETCH(bool, favourite);
        QFETCH(bool, answered);
        m_alice->settings().fw__access = fwAccess;
        m_alice->users().model().setImage(m_bob, Greeting::Firewalled);
        if (favourite)
            m_alice->users().addToFavourites(m_bob);

        Asker bob;
        QVERIFY(bob.connect(m_alice, m_bed->portOffset()));
        QVERIFY(bob.ask("sentinel"));
        const QByteArray expected = line("sentinel.mark", "2") + '\n';
        if (answered) {
            QCOMPARE(bob.peer.readExactly(expected.size()), expected);
            return;
        }
        // Refused at once: no walk; and once let in, the first bytes on the
        // wire are the answer to the later request.
        QCOMPARE(m_alice->searchService().answersInProgress(), 0);
        m_alice->users().addToFavourites(m_alice->users().FindUserNode(QString::fromLatin1(BobId)));
        QVERIFY(bob.ask("inner"));
        const QByteArray inner = line("mp3\\inner.txt", "1") + '\n';
        QCOMPARE(bob.peer.readExactly(inner.size()), inner);
    }

    void greetingsAreAnsweredWhileAWalkRuns()
    {
        // The walk waits in its first folder until the greeting is answered:
        // were it on the window's thread, nothing would answer the greeting.
        holdWalks();
        Asker bob;
        QVERIFY(bob.connect(m_alice, m_bed->portOffset()));
        QVERIFY(bob.ask("sentinel"));
        QTRY_COMPARE(m_alice->shareWork().running(), 1);

        RawPeer carol(QStringLiteral("127.0.0.2"));
        QVERIFY(carol.connectTo(AliceAddress, portNumber(Port::Control, m_bed->portOffset())));
        carol.send("<oRv><NIC>carol<1>44</1><2>hi</2><3>3F0000CA01</3><4>#</4>");
        QCOMPARE(carol.readExactly(8), QByteArray("<oRv><NI"));
        QCOMPARE(m_alice->shareWork().running(), 1);
        m_gate->release();
        const QByteArray expected = line("sentinel.mark", "2") + '\n';
        QCOMPARE(bob.peer.readExactly(expected.size()), expected);
    }

    void aClosedConnectionCancelsItsWalk()
    {
        holdWalks();
        {
            // Two walks and one request waiting for a place.
            std::vector<std::unique_ptr<Asker>> bob;
            for (int i = 0; i < SearchService::MaxExchangesPerAddress + 1; ++i) {
                bob.push_back(std::make_unique<Asker>());
                QVERIFY(bob.back()->connect(m_alice, m_bed->portOffset()));
                QVERIFY(bob.back()->ask("mp3"));
            }
            QTRY_COMPARE(m_alice->shareWork().running(), SearchService::MaxExchangesPerAddress);
            QCOMPARE(m_alice->searchService().answersInProgress(), SearchService::MaxExchangesPerAddress + 1);
        }
        // The walks are still held: only the closing can have ended the exchanges.
        QTRY_COMPARE(m_alice->searchService().answersInProgress(), 0);
    }

    // Users behind one router share an address: its searches beyond its
    // places wait for one and are all answered; only one past the bound is
    // refused, by closing its connection. Another address is not held up.
    void searchesFromOneAddressWaitTheirTurn()
    {
        const QString carolAddress = QStringLiteral("127.0.1.4");
        const QByteArray carolId = "3F0000CA01";
        QVERIFY(m_bed->greetAs(m_alice, carolAddress, "carol", carolId));
        holdWalks();
        std::vector<std::unique_ptr<Asker>> bob;
        for (int i = 0; i < SearchService::MaxExchangesPerAddress + SearchService::MaxWaitingPerAddress; ++i) {
            bob.push_back(std::make_unique<Asker>());
            QVERIFY(bob.back()->connect(m_alice, m_bed->portOffset()));
            QVERIFY(bob.back()->ask("sentinel"));
        }
        QTRY_COMPARE(m_alice->shareWork().running(), SearchService::MaxExchangesPerAddress);

        Asker oneTooMany;
        QVERIFY(oneTooMany.connect(m_alice, m_bed->portOffset()));
        oneTooMany.peer.send("<" + BobId + "><FND><F>sentinel</F>");
        QVERIFY(oneTooMany.peer.waitForClosed());
        QCOMPARE(oneTooMany.peer.socket().bytesAvailable(), 0);

        // Carol's walk goes ahead of bob's waiting ones.
        Asker carol(carolAddress, carolId);
        QVERIFY(carol.connect(m_alice, m_bed->portOffset()));
        QVERIFY(carol.ask("inner"));
        QCOMPARE(m_alice->shareWork().waiting(), 1);

        m_gate->release();
        const QByteArray inner = line("mp3\\inner.txt", "1") + '\n';
        QCOMPARE(carol.peer.readExactly(inner.size()), inner);
        const QByteArray sentinel = line("sentinel.mark", "2") + '\n';
        for (const auto &asker : bob)
            QCOMPARE(asker->peer.readExactly(sentinel.size()), sentinel);
        QTRY_COMPARE(m_alice->searchService().answersInProgress(), 0);
    }

    // A second request on a connection whose first is being answered waits
    // behind it; the answers follow each other on the wire.
    void aConnectionsRequestsAreAnsweredInTurn()
    {
        holdWalks();
        Asker bob;
        QVERIFY(bob.connect(m_alice, m_bed->portOffset()));
        QVERIFY(bob.ask("sentinel"));
        QVERIFY(bob.ask("inner"));
        QTRY_COMPARE(m_alice->shareWork().running(), 1);
        QCOMPARE(m_alice->searchService().answersInProgress(), 2);
        m_gate->release();
        const QByteArray both = line("sentinel.mark", "2") + '\n' + line("mp3\\inner.txt", "1") + '\n';
        QCOMPARE(bob.peer.readExactly(both.size()), both);
    }

    void requestsWhileTheProgramEndsAreIgnored()
    {
        Asker bob;
        QVERIFY(bob.connect(m_alice, m_bed->portOffset()));
        QVERIFY(bob.ask("mp3"));
        m_alice->close(); // walks are dropped, listeners close
        QCOMPARE(m_alice->searchService().answersInProgress(), 0);
        // A request already on its way is read after the end began.
        QVERIFY(bob.ask("sentinel"));
        QCOMPARE(m_alice->searchService().answersInProgress(), 0);
        QCOMPARE(m_alice->shareWork().waiting() + m_alice->shareWork().running(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSearchService)
#include "tst_searchservice.moc"
