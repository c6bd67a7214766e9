// Several orvane-directory front-ends on one PostgreSQL database, as a
// directory that serves many copies runs: they answer the same list, and a
// front-end rides out its database going away.

#include "directory/DirectoryList.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/DirectoryRequests.h"
#include "testbed/PostgresCluster.h"

#include <QTest>

#include <memory>

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
};

Answer request(const DirectoryProcess &frontEnd, const QByteArray &target)
{
    RawClient client(frontEnd.port(), rawGet(target), claimedBy(target));
    QDeadlineTimer deadline(10000);
    while (!client.done() && !deadline.hasExpired())
        QTest::qWait(5);
    return {client.status(), client.body()};
}

QSet<QByteArray> listed(const DirectoryProcess &frontEnd)
{
    const Answer answer = request(frontEnd, listTarget());
    if (answer.status != 200)
        return {"status " + QByteArray::number(answer.status)};
    return listedAddresses(answer.body);
}

} // namespace

class TestDirectoryFrontEnds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void checkInThroughOneIsListedByTheOther();
    void timeToLiveHoldsOnBoth();
    void lostDatabaseAnswers503AndNothingIsLost();

private:
    bool startFrontEnds(int ttlSeconds = 86400);

    PostgresCluster m_cluster;
    QString m_database;
    DirectoryProcess m_a;
    DirectoryProcess m_b;
};

void TestDirectoryFrontEnds::initTestCase()
{
    if (DirectoryProcess::binary().isEmpty())
        QSKIP("orvane-directory is not built (QtHttpServer or QtSql missing)");
    if (PostgresCluster::binaries().isEmpty())
        QSKIP("PostgreSQL is not installed (Debian packages postgresql, libqt6sql6-psql)");
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
}

void TestDirectoryFrontEnds::init()
{
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    m_database = m_cluster.createDatabase();
    QVERIFY2(!m_database.isEmpty(), qPrintable(m_cluster.errorString()));
}

void TestDirectoryFrontEnds::cleanup()
{
    m_a.stop();
    m_b.stop();
}

bool TestDirectoryFrontEnds::startFrontEnds(int ttlSeconds)
{
    return m_a.start(m_database, ttlSeconds) && m_b.start(m_database, ttlSeconds);
}

void TestDirectoryFrontEnds::checkInThroughOneIsListedByTheOther()
{
    // The schema is made by whichever comes first; the other finds it.
    QVERIFY(startFrontEnds());
    QCOMPARE(listedAddresses(request(m_a, checkInTarget("127.0.4.1")).body), QSet<QByteArray>{"127.0.4.1"});
    // The other front-end reads the store again within its reload interval.
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_b), QSet<QByteArray>{"127.0.4.1"}, 5000);
    QCOMPARE(listedAddresses(request(m_b, checkInTarget("127.0.4.2")).body),
             (QSet<QByteArray>{"127.0.4.1", "127.0.4.2"}));
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_a), (QSet<QByteArray>{"127.0.4.1", "127.0.4.2"}), 5000);

    // A front-end started later answers the same list from the first request.
    DirectoryProcess late;
    QVERIFY(late.start(m_database));
    QCOMPARE(listed(late), (QSet<QByteArray>{"127.0.4.1", "127.0.4.2"}));
}

void TestDirectoryFrontEnds::timeToLiveHoldsOnBoth()
{
    QVERIFY(startFrontEnds(1));
    QCOMPARE(request(m_a, checkInTarget("127.0.4.3")).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_b), QSet<QByteArray>{"127.0.4.3"}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_a), QSet<QByteArray>{}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_b), QSet<QByteArray>{}, 5000);
}

void TestDirectoryFrontEnds::lostDatabaseAnswers503AndNothingIsLost()
{
    QVERIFY(startFrontEnds());
    QCOMPARE(request(m_a, checkInTarget("127.0.4.4")).status, 200);

    QVERIFY2(m_cluster.stop(), qPrintable(m_cluster.errorString()));
    for (DirectoryProcess *frontEnd : {&m_a, &m_b}) {
        const Answer refused = request(*frontEnd, checkInTarget("127.0.4.5"));
        QCOMPARE(refused.status, 503);
        QVERIFY(!refused.body.contains("Orvane"));
        // The list may be answered from memory for up to its reload interval, no longer.
        QTRY_COMPARE_WITH_TIMEOUT(request(*frontEnd, listTarget()).status, 503,
                                  int(DirectoryList::ReloadInterval) + 3000);
        // The front-end itself still serves what needs no store.
        QCOMPARE(request(*frontEnd, "/").status, 200);
    }

    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(request(m_b, checkInTarget("127.0.4.6")).status, 200, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(listed(m_a), (QSet<QByteArray>{"127.0.4.4", "127.0.4.6"}), 10000);
    QCOMPARE(listed(m_b), (QSet<QByteArray>{"127.0.4.4", "127.0.4.6"}));
}

QTEST_GUILESS_MAIN(TestDirectoryFrontEnds)
#include "tst_directoryfrontends.moc"
