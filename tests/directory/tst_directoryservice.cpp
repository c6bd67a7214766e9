// The orvane-directory program as copies meet it: a process on a loopback
// port, spoken to over HTTP.

#include "net/core/DirectoryCodec.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>

#include "testbed/DirectoryProcess.h"
#include "testbed/DirectoryRequests.h"
#include <QSet>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray ListTarget = listTarget();

struct Answer
{
    int status = 0;
    QByteArray body;
};

} // namespace

class TestDirectoryService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void rootAnswersForTheConnectivityCheck();
    void checkInIsListed();
    void probeConnectsBackToTheCaller_data();
    void probeConnectsBackToTheCaller();
    void listOnlyRecordsNothing();
    void listSurvivesRestart_data();
    void listSurvivesRestart();
    void entryLeavesAfterTimeToLive();
    void maxListBoundsTheAnswer();
    void badRequestsAreRefused_data();
    void badRequestsAreRefused();
    void manyClientsAtOnce();
    void floodFromOneSourceLeavesEveryCopyListed();
    void trustedProxyNamesTheCaller_data();
    void trustedProxyNamesTheCaller();
    void badCommandLine_data();
    void badCommandLine();
    void helpExplainsTheOptions();
    void busyPortEndsWithError();
    void fileInUseEndsWithError();

private:
    bool startService(int ttlSeconds = 86400, const QStringList &more = {});
    void stopService();
    Answer get(const QByteArray &target);
    // A check-in of `address` from that address.
    Answer checkIn(const QByteArray &address);
    QSet<QByteArray> listed();
    int runToEnd(const QStringList &arguments, QByteArray *out, QByteArray *err);

    QString m_binary;
    std::unique_ptr<QTemporaryDir> m_dir;
    DirectoryProcess m_service;
    QNetworkAccessManager m_nam;
};

void TestDirectoryService::initTestCase()
{
    m_binary = DirectoryProcess::binary();
    if (m_binary.isEmpty())
        QSKIP("orvane-directory is not built (QtHttpServer or QtSql missing)");
    QVERIFY2(QFileInfo::exists(m_binary), qPrintable(m_binary));
    m_nam.setProxy(QNetworkProxy::NoProxy);
}

void TestDirectoryService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDirectoryService::cleanup()
{
    stopService();
    m_dir.reset();
}

bool TestDirectoryService::startService(int ttlSeconds, const QStringList &more)
{
    return m_service.start(m_dir->filePath(QStringLiteral("dir.sqlite")), ttlSeconds, 0,
                           QStringLiteral("127.0.0.1"), more);
}

void TestDirectoryService::stopService()
{
    m_service.stop();
}

Answer TestDirectoryService::get(const QByteArray &target)
{
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(m_service.port()) + target);
    QNetworkReply *reply = m_nam.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->readAll()};
    reply->deleteLater();
    return answer;
}

Answer TestDirectoryService::checkIn(const QByteArray &address)
{
    const QByteArray target = checkInTarget(address);
    RawClient client(m_service.port(), rawGet(target), claimedBy(target));
    QDeadlineTimer deadline(10000);
    while (!client.done() && !deadline.hasExpired())
        QTest::qWait(5);
    return {client.status(), client.body()};
}

QSet<QByteArray> TestDirectoryService::listed()
{
    const Answer answer = get(ListTarget);
    if (answer.status != 200)
        return {QByteArray("list failed: ") + QByteArray::number(answer.status)};
    return listedAddresses(answer.body);
}

int TestDirectoryService::runToEnd(const QStringList &arguments, QByteArray *out, QByteArray *err)
{
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(m_binary, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *out = process.readAllStandardOutput();
    *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestDirectoryService::rootAnswersForTheConnectivityCheck()
{
    QVERIFY(startService());
    QCOMPARE(get("/").status, 200);
}

void TestDirectoryService::checkInIsListed()
{
    QVERIFY(startService());

    const Answer first = checkIn("127.0.1.5");
    QCOMPARE(first.status, 200);
    QCOMPARE(first.body, "Orvane\r\n" + idnOf("127.0.1.5") + "\r\nTzzEnd\r\n");

    const Answer second = checkIn("127.0.2.40");
    QCOMPARE(second.status, 200);
    QCOMPARE(listedAddresses(second.body), (QSet<QByteArray>{"127.0.1.5", "127.0.2.40"}));
    QCOMPARE(listed(), (QSet<QByteArray>{"127.0.1.5", "127.0.2.40"}));
}

void TestDirectoryService::probeConnectsBackToTheCaller_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("open port") << true << QByteArray("port=%1") << 200 << QByteArray("open\r\n");
    QTest::newRow("closed port") << false << QByteArray("port=%1") << 200 << QByteArray("closed\r\n");
    QTest::newRow("no port") << true << QByteArray("port=") << 400 << QByteArray();
    QTest::newRow("port out of range") << true << QByteArray("port=70000") << 400 << QByteArray();
    QTest::newRow("another key") << true << QByteArray("host=127.0.0.9&port=%1") << 400 << QByteArray();
}

void TestDirectoryService::probeConnectsBackToTheCaller()
{
    QFETCH(bool, listening);
    QFETCH(QByteArray, query);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QVERIFY(startService());
    // The caller's own address: the probe may reach nothing else.
    const QHostAddress caller(QStringLiteral("127.0.2.77"));
    QTcpServer port;
    QVERIFY(port.listen(caller));
    const quint16 number = port.serverPort();
    if (!listening)
        port.close();
    query.replace("%1", QByteArray::number(number));
    RawClient client(m_service.port(), rawGet("/orvprobe?" + query), caller);
    QTRY_VERIFY_WITH_TIMEOUT(client.done(), 15000);
    QCOMPARE(client.status(), status);
    if (status == 200)
        QCOMPARE(client.body(), body);
    QCOMPARE(port.hasPendingConnections() || port.waitForNewConnection(0), listening && status == 200);
    // A probe records nothing.
    QCOMPARE(get(ListTarget).body, QByteArray("Orvane\r\nTzzEnd\r\n"));
}

void TestDirectoryService::listOnlyRecordsNothing()
{
    QVERIFY(startService());
    const Answer answer = get(ListTarget);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("Orvane\r\nTzzEnd\r\n"));
    QCOMPARE(get(ListTarget).body, QByteArray("Orvane\r\nTzzEnd\r\n"));
}

void TestDirectoryService::listSurvivesRestart_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("terminated") << false;
    QTest::newRow("killed") << true;
}

void TestDirectoryService::listSurvivesRestart()
{
    QFETCH(bool, killed);
    QVERIFY(startService());
    QCOMPARE(checkIn("127.0.2.4").status, 200);
    QCOMPARE(checkIn("127.0.1.2").status, 200);

    if (killed) {
        m_service.process()->kill();
        QVERIFY(m_service.process()->waitForFinished(10000));
    } else {
        m_service.process()->terminate();
        QVERIFY(m_service.process()->waitForFinished(10000));
        QCOMPARE(m_service.process()->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_service.process()->exitCode(), 0);
    }
    QVERIFY(startService());
    QCOMPARE(listed(), (QSet<QByteArray>{"127.0.2.4", "127.0.1.2"}));
}

void TestDirectoryService::entryLeavesAfterTimeToLive()
{
    QVERIFY(startService(1));
    QCOMPARE(listedAddresses(checkIn("127.0.1.7").body), QSet<QByteArray>{"127.0.1.7"});
    QTRY_VERIFY_WITH_TIMEOUT(listed().isEmpty(), 5000);
    // Checking in again lists it again.
    QCOMPARE(listedAddresses(checkIn("127.0.1.7").body), QSet<QByteArray>{"127.0.1.7"});
}

void TestDirectoryService::maxListBoundsTheAnswer()
{
    QVERIFY(startService(86400, {QStringLiteral("--max-list"), QStringLiteral("3")}));
    // Downwards, so that check-ins within one millisecond, which the store
    // orders by address, come out in the same order.
    for (int i = 10; i >= 1; --i)
        QCOMPARE(checkIn("127.0.2." + QByteArray::number(i)).status, 200);
    const QByteArray threeMostRecent =
        "Orvane\r\n" + idnOf("127.0.2.1") + "\r\n" + idnOf("127.0.2.2") + "\r\n" + idnOf("127.0.2.3") + "\r\nTzzEnd\r\n";
    QCOMPARE(get(ListTarget).body, threeMostRecent);
    // The list survives a restart with its bound and order.
    stopService();
    QVERIFY(startService(86400, {QStringLiteral("--max-list"), QStringLiteral("3")}));
    QCOMPARE(get(ListTarget).body, threeMostRecent);
}

void TestDirectoryService::badRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    QTest::newRow("check-in without IDN") << rawGet("/orvlist?os=update_v09902") << 400;
    QTest::newRow("IDN not an address number")
        << rawGet("/orvlist?os=update_v09902&IDN=" + DirectoryCodec::ScrambleNumber("4294967296")) << 400;
    QTest::newRow("IDN of digits, not scrambled") << rawGet("/orvlist?os=update_v09902&IDN=16909060") << 400;
    QTest::newRow("unknown os") << rawGet("/orvlist?os=update_v1&IDN=" + idnOf("127.0.2.4")) << 400;
    QTest::newRow("unknown path") << rawGet("/orvlist.php?os=09902") << 404;
    QTest::newRow("POST")
        << QByteArray("POST " + checkInTarget("127.0.2.4")
                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        << 405;
    QTest::newRow("long query") << rawGet(checkInTarget("127.0.2.4") + "&pad=" + QByteArray(1000, 'a')) << 414;
    QTest::newRow("huge URL") << rawGet(checkInTarget("127.0.2.4") + "&pad=" + QByteArray(100000, 'a')) << 414;
    QTest::newRow("header flood")
        << QByteArray("GET " + checkInTarget("127.0.2.4") + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: "
                      + QByteArray(100000, 'b') + "\r\n\r\n")
        << 431;
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) << 400;
    QTest::newRow("text, not HTTP") << QByteArray("HELLO orvane\r\n\r\n") << 400;
}

void TestDirectoryService::badRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QVERIFY(startService());

    RawClient client(m_service.port(), request);
    QTRY_VERIFY_WITH_TIMEOUT(client.done(), 10000);
    QCOMPARE(client.status(), status);
    QVERIFY(!client.body().contains(DirectoryCodec::ListStartMarker));

    // Nothing was recorded, and the service still answers.
    QCOMPARE(get(ListTarget).body, QByteArray("Orvane\r\nTzzEnd\r\n"));
    QCOMPARE(checkIn("127.0.2.4").status, 200);
}

void TestDirectoryService::manyClientsAtOnce()
{
    QVERIFY(startService());

    // Connections that never finish their request must not hold up the others.
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 10; ++i)
        stalled.push_back(std::make_unique<RawClient>(m_service.port(), QByteArray("GET /orvl")));

    const QList<QByteArray> bad = {
        rawGet("/orvlist?os=update_v09902&IDN=QQQQ"),
        rawGet("/orvlist?os=update_v09902"),
        rawGet(checkInTarget("127.0.2.4") + "&pad=" + QByteArray(20000, 'a')),
        QByteArray("\x01\x02\x03\r\n\r\n"),
    };
    std::vector<std::unique_ptr<RawClient>> valid;
    std::vector<std::unique_ptr<RawClient>> refused;
    QSet<QByteArray> expected;
    for (int i = 1; i <= 50; ++i) {
        const QByteArray address = "127.0.3." + QByteArray::number(i);
        expected.insert(address);
        valid.push_back(std::make_unique<RawClient>(m_service.port(), rawGet(checkInTarget(address)),
                                                    QHostAddress(QString::fromLatin1(address))));
        if (i % 2 == 0)
            refused.push_back(std::make_unique<RawClient>(m_service.port(), bad.at(i / 2 % bad.size())));
    }

    auto allDone = [](const std::vector<std::unique_ptr<RawClient>> &clients) {
        return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->done(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDone(valid) && allDone(refused), 20000);
    for (const auto &client : valid)
        QCOMPARE(client->status(), 200);
    for (const auto &client : refused) {
        QVERIFY2(client->status() >= 400 && client->status() < 500, client->answer().left(100));
    }
    QCOMPARE(listed(), expected);
    for (const auto &client : stalled)
        QVERIFY(!client->done());
}

// One connection checks in a thousand made-up addresses, one after another
// on a kept-alive connection as fast as answers come: the copies that
// checked in from their own addresses stay listed, the made-up addresses no
// copy can be reached at never are, and a copy starting afterwards is
// answered every real copy.
void TestDirectoryService::floodFromOneSourceLeavesEveryCopyListed()
{
    // Room for the real copies and one caller's claims, far from room for the flood.
    QVERIFY(startService(86400, {QStringLiteral("--max-list"), QStringLiteral("16")}));
    QSet<QByteArray> real;
    for (int i = 10; i < 15; ++i) {
        const QByteArray address = "127.0.1." + QByteArray::number(i);
        QCOMPARE(checkIn(address).status, 200);
        real.insert(address);
    }

    const QList<QByteArray> unreachable = {"0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0.1", "0.1.2.3"};
    QList<QByteArray> madeUp = unreachable;
    QRandomGenerator random(7150);
    while (madeUp.size() < 1000) {
        const quint32 pick = random.generate();
        // Public, private and loopback addresses alike.
        const quint32 address = madeUp.size() % 3 == 0 ? pick : madeUp.size() % 3 == 1 ? 0x0A000000 | (pick >> 8)
                                                                                        : 0x7F000000 | (pick >> 8);
        madeUp.append(DirectoryCodec::NumberToAddress(QByteArray::number(address)));
    }
    QTcpSocket flood;
    flood.setProxy(QNetworkProxy::NoProxy);
    flood.connectToHost(QHostAddress::LocalHost, m_service.port());
    QVERIFY(flood.waitForConnected(5000));
    QByteArray received;
    for (const QByteArray &address : std::as_const(madeUp)) {
        flood.write("GET " + checkInTarget(address) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        while (!received.contains("TzzEnd")) {
            QVERIFY2(flood.waitForReadyRead(5000), qPrintable(address));
            received += flood.readAll();
        }
        received = received.mid(received.indexOf("TzzEnd") + 6);
    }

    const QSet<QByteArray> after = listed();
    QVERIFY2(after.contains(real), QList<QByteArray>(after.begin(), after.end()).join(' ').constData());
    for (const QByteArray &address : unreachable)
        QVERIFY2(!after.contains(address), address.constData());
    QVERIFY2(after.size() <= real.size() + 8, qPrintable(QString::number(after.size())));
    QVERIFY(listedAddresses(checkIn("127.0.1.20").body).contains(real));
}

void TestDirectoryService::trustedProxyNamesTheCaller_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("forwardedFor");
    QTest::addColumn<QByteArray>("claimed");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("listed");
    QTest::newRow("forwarded by the proxy") << QByteArray("127.0.0.9") << QByteArray("203.0.113.5")
                                            << QByteArray("203.0.113.5") << 200 << true;
    QTest::newRow("private address behind the forwarded caller")
        << QByteArray("127.0.0.9") << QByteArray("203.0.113.5") << QByteArray("192.168.1.5") << 200 << true;
    // Only the entry that the proxy appended is its word; earlier ones are the client's.
    QTest::newRow("entry the client wrote") << QByteArray("127.0.0.9") << QByteArray("198.51.100.1, 203.0.113.5")
                                            << QByteArray("198.51.100.1") << 200 << false;
    QTest::newRow("header from a connection not trusted")
        << QByteArray("127.0.0.3") << QByteArray("203.0.113.5") << QByteArray("203.0.113.5") << 200 << false;
    QTest::newRow("no address in the header") << QByteArray("127.0.0.9") << QByteArray("unknown")
                                              << QByteArray("203.0.113.5") << 400 << false;
}

void TestDirectoryService::trustedProxyNamesTheCaller()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, forwardedFor);
    QFETCH(QByteArray, claimed);
    QFETCH(int, status);
    QFETCH(bool, listed);
    QVERIFY(startService(86400, {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.9"),
                                 QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.10")}));
    RawClient client(m_service.port(),
                     "GET " + checkInTarget(claimed) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: "
                         + forwardedFor + "\r\nConnection: close\r\n\r\n",
                     QHostAddress(QString::fromLatin1(from)));
    QTRY_VERIFY_WITH_TIMEOUT(client.done(), 10000);
    QCOMPARE(client.status(), status);
    QCOMPARE(this->listed().contains(claimed), listed);
}

void TestDirectoryService::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("unknown option") << QStringList{"--port", "7150"} << QByteArray("port");
    QTest::newRow("listen without port") << QStringList{"--listen", "127.0.0.1"} << QByteArray("--listen");
    QTest::newRow("listen, port too big") << QStringList{"--listen", "127.0.0.1:70000"}
                                          << QByteArray("--listen");
    QTest::newRow("listen, not an address") << QStringList{"--listen", "nowhere:7150"}
                                            << QByteArray("--listen");
    QTest::newRow("ttl zero") << QStringList{"--ttl", "0"} << QByteArray("--ttl");
    QTest::newRow("ttl not a number") << QStringList{"--ttl", "day"} << QByteArray("--ttl");
    QTest::newRow("ttl missing value") << QStringList{"--ttl"} << QByteArray("ttl");
    QTest::newRow("max-list zero") << QStringList{"--max-list", "0"} << QByteArray("--max-list");
    QTest::newRow("max-list not a number") << QStringList{"--max-list", "all"} << QByteArray("--max-list");
    QTest::newRow("postgresql without user") << QStringList{"--db", "postgresql://127.0.0.1:5432/directory"}
                                             << QByteArray("--db");
    QTest::newRow("postgresql without database") << QStringList{"--db", "postgresql://orvane@127.0.0.1:5432/"}
                                                 << QByteArray("--db");
    QTest::newRow("trusted proxy not an address") << QStringList{"--trusted-proxy", "proxy.example"}
                                                  << QByteArray("--trusted-proxy");
    QTest::newRow("stray argument") << QStringList{"serve"} << QByteArray("serve");
}

void TestDirectoryService::badCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, named);
    QByteArray out, err;
    QCOMPARE(runToEnd(arguments, &out, &err), 2);
    QVERIFY2(err.contains(named), err);
    // Nothing was started, so nothing was created either.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("orvane-directory.sqlite"))));
}

void TestDirectoryService::helpExplainsTheOptions()
{
    QByteArray out, err;
    QCOMPARE(runToEnd({QStringLiteral("--help")}, &out, &err), 0);
    for (const char *option : {"--listen", "--db", "--ttl", "--max-list", "--trusted-proxy"})
        QVERIFY2(out.contains(option), out);
}

void TestDirectoryService::busyPortEndsWithError()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QByteArray out, err;
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    QCOMPARE(runToEnd({QStringLiteral("--listen"), listen, QStringLiteral("--db"),
                       m_dir->filePath(QStringLiteral("dir.sqlite"))},
                      &out, &err),
             1);
    QVERIFY2(err.contains("cannot listen"), err);
}

void TestDirectoryService::fileInUseEndsWithError()
{
    QVERIFY(startService());
    QCOMPARE(checkIn("127.0.5.1").status, 200);
    QByteArray out, err;
    QCOMPARE(runToEnd({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"),
                       m_dir->filePath(QStringLiteral("dir.sqlite"))},
                      &out, &err),
             1);
    QVERIFY2(err.contains("cannot open the store"), err);
    // The first one still serves its list.
    QCOMPARE(listed(), QSet<QByteArray>{"127.0.5.1"});
}

QTEST_GUILESS_MAIN(TestDirectoryService)
#include "tst_directoryservice.moc"
