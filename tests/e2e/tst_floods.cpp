#include "app/core/MachineId.h"
#include "board/core/BoardText.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "share/core/ShareWorkQueue.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/Files.h"
#include "testbed/ProcessStatus.h"
#include "testbed/RawPeer.h"
#include "testbed/SendQueues.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

// Floods and slow peers against the real program, a public copy, from raw
// sockets on loopback: known peers are served during the load, and the
// program's descriptors and memory come back once the load has gone.
namespace {

const QString Host = QStringLiteral("127.0.1.50");
const QString Bob = QStringLiteral("127.0.1.51");   // a known peer that only asks for little
const QString Carol = QStringLiteral("127.0.1.52"); // a known peer that asks for much and never reads
const QByteArray BobId = "3F0000BEEF";
const QByteArray CarolId = "3F0000CAFE";
const QString Dave = QStringLiteral("127.0.1.53"); // a known peer that opens connections and leaves them half done
const QByteArray DaveId = "3F0000D00D";
constexpr int BigFolderEntries = 20000;
constexpr qsizetype SongSize = 1024 * 1024;
// A known peer's greeting is answered within this while the load lasts
// (a sanitized debug build runs several times slower).
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 GreetingLimitMs = 4000;
#else
constexpr qint64 GreetingLimitMs = 1000;
#endif
// Descriptors the program may hold beyond its baseline once a load has gone:
// a share worker thread keeps one of its own until it retires after 30 s
// idle. Connections that come and go (polls) are absorbed by waiting.
constexpr int DescriptorSlack = ShareWorkQueue::DefaultThreads;
// Memory the program may keep beyond its baseline once a load has gone:
// allocator slack, not answers.
// Under AddressSanitizer freed memory waits in its quarantine and its
// shadow stays mapped, so the resident size says nothing of the program's
// own use there: the bound holds for the plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 ResidentToleranceKiB = std::numeric_limits<qint64>::max() / 2;
constexpr qint64 StuckAnswersKiB = std::numeric_limits<qint64>::max() / 2;
#else
constexpr qint64 ResidentToleranceKiB = 16 * 1024;
// What answers that nobody reads may hold: the listing budget's share of
// one address, or two search answers, the kernel's buffers aside.
constexpr qint64 StuckAnswersKiB = 48 * 1024;
#endif

QByteArray greeting(const QByteArray &nick, const QByteArray &id)
{
    return "<oRv><NIK>" + nick + "<1>44</1><2>hi</2><3>" + id + "</3><4>#</4>";
}

// Connections from this process that the program under test accepts (or
// holds in its backlog), opened a batch at a time within the backlog.
class Flood
{
public:
    // `count` connections to `port` of the host, from `addresses` in turn;
    // each sends `bytes` (nothing when empty), "%n" in them standing for the
    // connection's number in four digits, and never reads. Returns the
    // number that connected within the time.
    int open(const QString &host, int count, const QStringList &addresses, quint16 port, const QByteArray &bytes,
             int waitMs = 5000)
    {
        auto connected = std::make_shared<int>(0);
        for (int i = 0; i < count;) {
            const size_t first = m_sockets.size();
            for (int b = 0; b < 40 && i < count; ++b, ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->setReadBufferSize(1);
                socket->bind(QHostAddress(addresses.at(i % addresses.size())));
                socket->connectToHost(host, port);
                QByteArray own = bytes;
                own.replace("%n", QByteArray::number(i).rightJustified(4, '0'));
                QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                                 [s = socket.get(), bytes = own, connected] {
                                     ++*connected;
                                     if (!bytes.isEmpty())
                                         s->write(bytes);
                                 });
                m_sockets.push_back(std::move(socket));
            }
            const auto settled = [&] {
                for (size_t k = first; k < m_sockets.size(); ++k)
                    if (m_sockets[k]->state() == QAbstractSocket::ConnectingState
                        || m_sockets[k]->state() == QAbstractSocket::HostLookupState)
                        return false;
                return true;
            };
            [[maybe_unused]] const bool settledInTime = QTest::qWaitFor(settled, waitMs);
        }
        return *connected;
    }
    void clear() { m_sockets.clear(); }
    size_t size() const { return m_sockets.size(); }

private:
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
};

// Established connections accepted on `port` of `address` whose kernel
// send queue holds bytes the peer has not taken.
int stuckConnections(const QString &address, quint16 port)
{
    const auto queues = sendQueues(address, port);
    if (!queues)
        return -1;
    return int(std::count_if(queues->cbegin(), queues->cend(), [](qint64 queued) { return queued > 0; }));
}

QStringList addressesFrom(int first, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("127.0.1.%1").arg(first + i);
    return list;
}

} // namespace

class TestFloods : public QObject
{
    Q_OBJECT

    // One running program with its profile.
    struct Program {
        QString address;
        QString profile;
        QByteArray id;
        std::unique_ptr<QProcess> process;
        qint64 pid() const { return process ? process->processId() : 0; }
    };

    QTemporaryDir m_dir;
    // The board opens once the copy has checked in with a directory.
    DirectoryProcess m_directory;
    bool m_board = false;
    QString m_shared;
    int m_offset = 0;
    Program m_main;
    QByteArray m_song;
    QByteArray m_bigListingEnd;

    quint16 port(Port p) const { return portNumber(p, m_offset); }

    bool start(Program &program, const QString &address, const QString &name, bool lowFileLimit,
               bool headless = false)
    {
        program.address = address;
        program.profile = m_dir.filePath(name);
        QDir(program.profile).mkpath(QStringLiteral("downloads"));
        QFile ini(program.profile + QStringLiteral("/orvane.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[user_config]\r\nnick_name=host\r\nshared_folder=" + QFile::encodeName(m_shared)
                  + "/\r\ndownloads_folder=" + QFile::encodeName(program.profile)
                  + "/downloads/\r\nboard=1\r\nmax_bbc=250\r\nmax_up=4\r\n");
        ini.close();
        program.id = MachineId::make_machine_id(program.profile).toLatin1();
        program.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.process->setProcessEnvironment(env);
        program.process->setStandardErrorFile(program.profile + QStringLiteral("/stderr.txt"));
        program.process->setStandardOutputFile(program.profile + QStringLiteral("/stdout.txt"));
        QStringList args{QStringLiteral("--profile"), program.profile, QStringLiteral("--address"), address,
                               QStringLiteral("--port-offset"), QString::number(m_offset),
                               QStringLiteral("--directory"),
                               m_board ? m_directory.baseUrl() : QStringLiteral("http://127.0.0.1:1/"),
                               QStringLiteral("--start")};
        if (headless) // away: a chat line is answered
            args.prepend(QStringLiteral("--headless"));
        if (lowFileLimit) // prlimit sets the limit and then becomes the program
            program.process->start(QStringLiteral("prlimit"),
                                   QStringList{QStringLiteral("--nofile=1024"), QStringLiteral(ORVANE_BINARY)} + args);
        else
            program.process->start(QStringLiteral(ORVANE_BINARY), args);
        if (!program.process->waitForStarted())
            return false;
        const auto listening = [&](Port p) {
            RawPeer probe(QStringLiteral("127.0.0.1"));
            return probe.connectTo(address, port(p), 1000);
        };
        if (!QTest::qWaitFor([&] { return listening(Port::Control) && (!m_board || listening(Port::Board)); }, 20000))
            return false;
        // Bob and Carol introduce themselves: from now on they are known.
        return greetingMs(program, Bob, BobId) >= 0 && greetingMs(program, Carol, CarolId) >= 0;
    }

    static void stop(Program &program)
    {
        if (!program.process)
            return;
        program.process->terminate();
        if (!program.process->waitForFinished(20000))
            program.process->kill();
        program.process.reset();
    }

    // Milliseconds until `from`'s greeting was answered in full, else -1.
    qint64 greetingMs(const Program &program, const QString &from, const QByteArray &id, int limitMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        RawPeer peer(from);
        if (!peer.connectTo(program.address, port(Port::Control), limitMs))
            return -1;
        peer.send(greeting("peer", id));
        const QByteArray answer = peer.readUntil("</4>", limitMs - int(clock.elapsed()));
        const QByteArray expected = "<oRv><NIK>host<1>";
        if (!answer.startsWith(expected) || !answer.contains("<3>" + program.id + "</3>") || !answer.endsWith("</4>"))
            return -1;
        return clock.elapsed();
    }

    // Bob's listing of the small folder, byte for byte.
    bool smallListing(const Program &program, int limitMs = 5000)
    {
        RawPeer bob(Bob);
        if (!bob.connectTo(program.address, port(Port::Listing), limitMs))
            return false;
        bob.send('<' + BobId + "><XPL>\\small\\</XPL>");
        const QByteArray expected = "<ix>" + program.id + "</ix>\r\n<f>a.txt<|>0\r\n<f>b.txt<|>0\r\n<tzzend>";
        return bob.readExactly(expected.size(), limitMs) == expected;
    }

    // Bob's download of the song on port 721: the count and every byte.
    bool download(const Program &program, int limitMs = 10000)
    {
        RawPeer bob(Bob);
        if (!bob.connectTo(program.address, port(Port::Transfer), limitMs) || bob.readExactly(5, limitMs) != "GO_ON")
            return false;
        bob.send('<' + BobId + "><DWL><F>\\song.bin</F><Z>0</Z>");
        const QByteArray count = bob.readExactly(4, limitMs);
        return count.size() == 4 && qFromLittleEndian<qint32>(count.constData()) == SongSize
            && bob.readExactly(SongSize, limitMs) == m_song;
    }

    // Bob joins the board: the member list comes back.
    bool boardJoin(const Program &program, int limitMs = 5000)
    {
        RawPeer bob(Bob);
        if (!bob.connectTo(program.address, port(Port::Board), limitMs))
            return false;
        bob.send(BoardText::joinRequest("bob", BobId));
        const QByteArray answer = bob.readExactly(5, limitMs);
        if (answer != "<LST>")
            qWarning("board join answered \"%s\"", answer.constData());
        return answer == "<LST>";
    }

    // Bob's chat call: a copy without a window answers his line at once.
    bool chat(const Program &program, int limitMs = 5000)
    {
        RawPeer bob(Bob);
        if (!bob.connectTo(program.address, port(Port::Chat), limitMs))
            return false;
        bob.send("<ZAT><" + BobId + ">hello");
        return bob.readUntil("AWAY", limitMs).endsWith("is AWAY");
    }

    // Every service answers once, a big listing and a search among them: the
    // program is at its working size.
    bool warmUp(const Program &program)
    {
        RawPeer carol(Carol);
        if (!carol.connectTo(program.address, port(Port::Listing)))
            return false;
        carol.send('<' + CarolId + "><XPL>\\big\\</XPL>");
        if (!carol.readUntil("<tzzend>", 20000).endsWith("<tzzend>"))
            return false;
        RawPeer searcher(Carol);
        if (!searcher.connectTo(program.address, port(Port::Control)))
            return false;
        searcher.send('<' + CarolId + "><FND><F>track 01999</F>");
        if (!searcher.readUntil("\r\n", 10000).endsWith("track 01999.mp3</f><z>0</z>\r\n"))
            return false;
        return smallListing(program) && download(program) && (!m_board || boardJoin(program));
    }

    // The program's descriptors and resident size before a load, while it
    // lasts and once it has gone, and how long it all took.
    struct Footprint {
        explicit Footprint(qint64 pid)
            : pid(pid)
            , fdBefore(openDescriptors(pid))
            , rssBefore(residentKiB(pid))
        {
            clock.start();
        }
        void loaded()
        {
            fdDuring = openDescriptors(pid);
            rssDuring = residentKiB(pid);
        }
        void settled()
        {
            fdAfter = settledDescriptors(pid, fdBefore);
            rssAfter = settledResident(pid, rssBefore);
        }
        QByteArray text() const
        {
            return QStringLiteral("fds %1 / %2 / %3; RSS KiB %4 / %5 / %6; %7 ms")
                .arg(fdBefore).arg(fdDuring).arg(fdAfter).arg(rssBefore).arg(rssDuring).arg(rssAfter)
                .arg(clock.elapsed()).toLocal8Bit();
        }
        bool descriptorsBack() const { return fdAfter <= fdBefore + DescriptorSlack; }
        bool residentBack() const { return rssAfter - rssBefore < ResidentToleranceKiB; }

        qint64 pid;
        int fdBefore;
        qint64 rssBefore;
        int fdDuring = 0;
        qint64 rssDuring = 0;
        int fdAfter = 0;
        qint64 rssAfter = 0;
        QElapsedTimer clock;
    };

    // Waits until the program holds no more descriptors than `baseline`
    // (and the slack); returns what it holds.
    static int settledDescriptors(qint64 pid, int baseline)
    {
        [[maybe_unused]] const bool settledInTime = QTest::qWaitFor([&] { return openDescriptors(pid) <= baseline + DescriptorSlack; }, 15000);
        return openDescriptors(pid);
    }
    static qint64 settledResident(qint64 pid, qint64 baseline)
    {
        [[maybe_unused]] const bool settledInTime = QTest::qWaitFor([&] { return residentKiB(pid) - baseline < ResidentToleranceKiB; }, 5000);
        return residentKiB(pid);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/proc/self/status")))
            QSKIP("descriptors and memory are read from /proc");
        // This process holds the floods' ends: thousands of descriptors.
        rlimit files{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &files) == 0);
        if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 4096)
            QSKIP("this process may not open enough descriptors for the floods");
        files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 4096);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &files) == 0);
        m_offset = TestBed::findFreeOffset();
        m_shared = m_dir.filePath(QStringLiteral("shared"));
        QDir share(m_shared);
        QVERIFY(share.mkpath(QStringLiteral("big")) && share.mkpath(QStringLiteral("small")));
        writeFile(share.filePath(QStringLiteral("small/a.txt")), QByteArray());
        writeFile(share.filePath(QStringLiteral("small/b.txt")), QByteArray());
        for (int i = 0; i < BigFolderEntries; ++i)
            QVERIFY(QFile(share.filePath(QStringLiteral("big/flood track %1.mp3").arg(i, 5, 10, QLatin1Char('0'))))
                        .open(QIODevice::WriteOnly));
        m_song = randomBytes(SongSize, 7);
        m_board = !DirectoryProcess::binary().isEmpty()
            && m_directory.start(m_dir.filePath(QStringLiteral("directory.sqlite")));
        if (!m_board)
            qWarning("orvane-directory is not built: the board is left out");
        writeFile(share.filePath(QStringLiteral("song.bin")), m_song);
        QVERIFY(start(m_main, Host, QStringLiteral("main"), false));
        QVERIFY(warmUp(m_main));
    }

    void cleanupTestCase()
    {
        stop(m_main);
    }

    // Idle connections, garbage and unknown identifiers on the control port,
    // two thousand of them, while a known peer greets.
    void theControlPortKeepsAnsweringThroughAFlood()
    {
        const qint64 pid = m_main.pid();
        Footprint footprint(pid);

        Flood flood;
        const QStringList from = addressesFrom(100, 20);
        const QList<QByteArray> kinds{QByteArray(), QByteArray("\x01\x02 hello\r\n"), QByteArray("<3F00001234><INF>"),
                                      QByteArray("<3F0000BEEF><TZO>")}; // a known identifier from another address
        qint64 worstGreeting = 0;
        for (int round = 0; round < 4; ++round) {
            for (const QByteArray &kind : kinds)
                QCOMPARE(flood.open(Host, 125, from, port(Port::Control), kind), 125);
            const qint64 ms = greetingMs(m_main, Bob, BobId, 2 * GreetingLimitMs);
            QVERIFY2(ms >= 0 && ms < GreetingLimitMs, qPrintable(QString::number(ms)));
            worstGreeting = std::max(worstGreeting, ms);
        }
        QVERIFY(smallListing(m_main));
        footprint.loaded();
        flood.clear();
        footprint.settled();
        qInfo("2000 connections: greeting at worst %lld ms; %s", worstGreeting, footprint.text().constData());
        QVERIFY2(footprint.descriptorsBack(), footprint.text());
        QVERIFY2(footprint.residentBack(), footprint.text());
        // Of the 500 idle connections the port kept the newest, up to its bound
        // (and a few greetings and closings in flight).
        QVERIFY2(footprint.fdDuring - footprint.fdBefore <= PeerServer::MaxSilent + 16, footprint.text());
    }

    // Known peers that ask for large answers and never read them.
    void neverReadingRequestersHoldUpNobody_data()
    {
        QTest::addColumn<int>("targetPort");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("count");
        QTest::newRow("listings on 724") << int(Port::Listing) << QByteArray('<' + CarolId + "><XPL>\\big\\</XPL>") << 30;
        QTest::newRow("search answers on 715")
            << int(Port::Control) << QByteArray('<' + CarolId + "><FND><F>flood</F>") << 10;
    }
    void neverReadingRequestersHoldUpNobody()
    {
        QFETCH(int, targetPort);
        const Port target = Port(targetPort);
        QFETCH(QByteArray, request);
        QFETCH(int, count);
        const qint64 pid = m_main.pid();
        Footprint footprint(pid);

        Flood flood;
        QCOMPARE(flood.open(Host, count, {Carol}, port(target), request), count);
        // Answers are built and stuck in the kernel: two at least (a search
        // serves two walks per address).
        QTRY_VERIFY_WITH_TIMEOUT(stuckConnections(Host, port(target)) >= 2, 20000);
        const qint64 greeting = greetingMs(m_main, Bob, BobId, 2 * GreetingLimitMs);
        QVERIFY2(greeting >= 0 && greeting < GreetingLimitMs, qPrintable(QString::number(greeting)));
        QVERIFY(smallListing(m_main, 2000));
        // Bob's own search is answered while Carol's stall.
        {
            RawPeer bob(Bob);
            QVERIFY(bob.connectTo(Host, port(Port::Control)));
            bob.send('<' + BobId + "><FND><F>a.txt</F>");
            const QByteArray line = bob.readUntil("\r\n", 5000);
            QVERIFY2(line.startsWith("<i>" + m_main.id + "</i><f>") && line.contains("a.txt</f><z>0</z>"),
                     line.constData());
        }
        footprint.loaded();
        flood.clear();
        footprint.settled();
        qInfo("%d never-reading: greeting %lld ms; %s", count, greeting, footprint.text().constData());
        QVERIFY2(footprint.descriptorsBack(), footprint.text());
        QVERIFY2(footprint.rssDuring - footprint.rssBefore < StuckAnswersKiB, footprint.text());
        QVERIFY2(footprint.residentBack(), footprint.text());
    }

    // Idle, slow (a message begun and never finished) and never-reading
    // connections on the other ports.
    void slowAndNeverReadingConnections_data()
    {
        QTest::addColumn<int>("targetPort");
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<QByteArray>("neverReading");
        QTest::addColumn<QStringList>("neverReadingFrom");
        QTest::addColumn<int>("neverReadingCount");
        QTest::newRow("uploads on 721") << int(Port::Transfer) << QByteArray('<' + CarolId + "><DWL><F>\\so")
                                        << QByteArray('<' + CarolId + "><DWL><F>\\song.bin</F><Z>0</Z>")
                                        << QStringList{Carol} << 3;
        QTest::newRow("deliveries on 722") << int(Port::LinkTransfer) << QByteArray("<c>so")
                                           << QByteArray("<c>song.bin</c>") << addressesFrom(130, 10) << 40;
        QTest::newRow("chat on 719") << int(Port::Chat) << QByteArray("<ZAT><3F00")
                                     << QByteArray("<ZAT><3F0000CAFE>" + QByteArray(16 * 1024, 'c'))
                                     << QStringList{Carol} << 20;
        QTest::newRow("board on 1027") << int(Port::Board) << QByteArray("<BRD><1>sl")
                                       << BoardText::joinRequest("carol%n", "3F0000%n") << addressesFrom(130, 10)
                                       << 100; // members of their own: a name is taken once
        QTest::newRow("link on 717") << int(Port::Link) << QByteArray("<HAYA") << QByteArray("<HAYANA><3F0000CAFE>")
                                     << QStringList{Carol} << 40;
    }
    void slowAndNeverReadingConnections()
    {
        QFETCH(int, targetPort);
        const Port target = Port(targetPort);
        QFETCH(QByteArray, partial);
        QFETCH(QByteArray, neverReading);
        QFETCH(QStringList, neverReadingFrom);
        QFETCH(int, neverReadingCount);
        if (target == Port::Board && !m_board)
            QSKIP("no board without orvane-directory");
        const qint64 pid = m_main.pid();
        Footprint footprint(pid);

        Flood flood;
        const QStringList strangers = addressesFrom(140, 10);
        QCOMPARE(flood.open(Host, 50, strangers, port(target), QByteArray()), 50);
        QCOMPARE(flood.open(Host, 50, strangers, port(target), partial), 50);
        QCOMPARE(flood.open(Host, neverReadingCount, neverReadingFrom, port(target), neverReading), neverReadingCount);
        const qint64 greeting = greetingMs(m_main, Bob, BobId, 2 * GreetingLimitMs);
        QVERIFY2(greeting >= 0 && greeting < GreetingLimitMs, qPrintable(QString::number(greeting)));
        QVERIFY(smallListing(m_main, 2000));
        if (target == Port::Transfer)
            QVERIFY(download(m_main));
        if (target == Port::Board)
            QVERIFY(boardJoin(m_main));
        footprint.loaded();
        flood.clear();
        footprint.settled();
        qInfo("port %d: greeting %lld ms; %s", port(target), greeting, footprint.text().constData());
        QVERIFY2(footprint.descriptorsBack(), footprint.text());
        QVERIFY2(footprint.residentBack(), footprint.text());
        // The port still serves once the load has gone.
        if (target == Port::Transfer)
            QVERIFY(download(m_main));
        if (target == Port::Board)
            QVERIFY(boardJoin(m_main));
    }

    // More connections than the program may have descriptors: known peers
    // are still served, and every port serves again once the load has gone.
    void aLowDescriptorLimitKeepsKnownPeersServed()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit (util-linux) is not installed");
        Program low;
        QVERIFY(start(low, QStringLiteral("127.0.1.70"), QStringLiteral("low"), true));
        QVERIFY(warmUp(low));
        const qint64 pid = low.pid();
        Footprint footprint(pid);

        // 1,100 idle connections spread over the ports that keep them.
        QList<Port> ports{Port::Control, Port::Listing, Port::Chat, Port::Link};
        if (m_board)
            ports << Port::Board;
        Flood flood;
        const QStringList from = addressesFrom(160, 20);
        int opened = 0;
        for (Port p : ports)
            opened += flood.open(low.address, 1100 / int(ports.size()), from, portNumber(p, m_offset), QByteArray(), 1500);
        footprint.loaded();
        const qint64 greeting = greetingMs(low, Bob, BobId, 2 * GreetingLimitMs);
        QVERIFY2(greeting >= 0 && greeting < GreetingLimitMs,
                 qPrintable(QStringLiteral("%1 ms; ").arg(greeting) + footprint.text()));
        QVERIFY(smallListing(low, 2000));
        flood.clear();
        footprint.settled();
        qInfo("limit 1024, %d connected: greeting %lld ms; %s", opened, greeting, footprint.text().constData());
        QVERIFY2(footprint.descriptorsBack(), footprint.text());
        QVERIFY(greetingMs(low, Bob, BobId) >= 0);
        QVERIFY(smallListing(low));
        QVERIFY(download(low));
        QVERIFY(!m_board || boardJoin(low));
        stop(low);
    }

    // One address opens 945 connections, each sends one valid first message
    // and then nothing: its share of each port holds the rest off, and a
    // peer on another address is served at once, every service of it.
    void oneAddressOfHalfDoneConnectionsShutsNobodyOut()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit (util-linux) is not installed");
        Program low;
        QVERIFY(start(low, QStringLiteral("127.0.1.70"), QStringLiteral("half"), true, true));
        QVERIFY(warmUp(low));
        QVERIFY(greetingMs(low, Dave, DaveId) >= 0); // Dave is known: his requests are valid
        QVERIFY(chat(low));
        const qint64 pid = low.pid();
        Footprint footprint(pid);

        struct Load {
            Port port;
            QByteArray first;
        };
        QList<Load> loads{{Port::Control, greeting("dave", DaveId)},
                          {Port::Chat, "<ZAT><" + DaveId + '>'},
                          {Port::Listing, '<' + DaveId + "><XPL>\\small\\</XPL>"}};
        if (m_board)
            loads.append({Port::Board, BoardText::joinRequest("dave%n", "3F00D0%n")});
        Flood flood;
        int opened = 0;
        for (int i = 0; i < int(loads.size()); ++i) {
            const int count = 945 / int(loads.size()) + (i < 945 % int(loads.size()) ? 1 : 0);
            opened += flood.open(low.address, count, {Dave}, portNumber(loads[i].port, m_offset), loads[i].first, 1500);
        }
        footprint.loaded();
        const qint64 greeting = greetingMs(low, Bob, BobId, 2 * GreetingLimitMs);
        QVERIFY2(greeting >= 0 && greeting < GreetingLimitMs,
                 qPrintable(QStringLiteral("%1 ms; ").arg(greeting) + footprint.text()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(smallListing(low, GreetingLimitMs));
        QVERIFY(download(low, GreetingLimitMs));
        QVERIFY(chat(low, GreetingLimitMs));
        QVERIFY(!m_board || boardJoin(low, GreetingLimitMs));
        const qint64 rest = clock.elapsed();
        // The address held no more than its shares.
        QVERIFY2(footprint.fdDuring - footprint.fdBefore <= 64 + 16 + 64 + 16 + 16, footprint.text());
        flood.clear();
        footprint.settled();
        qInfo("limit 1024, %d connected from one address: greeting %lld ms, the rest %lld ms; %s", opened, greeting,
              rest, footprint.text().constData());
        QVERIFY2(footprint.descriptorsBack(), footprint.text());
        stop(low);
    }
};

QTEST_GUILESS_MAIN(TestFloods)
#include "tst_floods.moc"
