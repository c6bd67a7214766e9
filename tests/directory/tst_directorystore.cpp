/*
 * Puts a DirectoryStore through the same checks for every back-end row that
 * StoreBackEnds::addRows() adds to the global data table. init() opens a fresh store at m_location
 * before each test and cleanup() drops it, so no test sees another's rows. The tests record
 * address and time pairs, then read them back through seenAfter(), which flattens the entries to
 * bare addresses in the order the store gave them. Two tests go round the shared store: one
 * reopens the same location, the other tries a place that cannot be opened.
 */
#include "directory/DirectoryStore.h"
#include "testbed/StoreBackEnds.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestDirectoryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { StoreBackEnds::addRows(); }
    void init();
    void cleanup();
    void seenAfterIsStrict();
    void recordAgainMovesTheTime();
    void mostRecentFirst();
    void wholeAddressRange();
    void limitKeepsTheMostRecent();
    void forgetsOnlyTheOld();
    void survivesReopening();
    void openFailsWhereNothingIs();

private:
    QList<quint32> seenAfter(qint64 time, int limit = 1000) { return addressesOf(*m_store, time, limit); }
    // Takes the store as an argument so that survivesReopening() can read a second one. A failed
    // query becomes a one-element list, so it can't pass for the empty result some tests expect.
    static QList<quint32> addressesOf(DirectoryStore &store, qint64 time, int limit = 1000)
    {
        const std::optional<QList<DirectoryEntry>> entries = store.seenAfter(time, limit);
        if (!entries)
            return {0xDEADu}; // no such address is ever recorded here
        QList<quint32> addresses;
        for (const DirectoryEntry &entry : *entries)
            addresses.append(entry.address);
        return addresses;
    }

    StoreBackEnds m_backEnds;
    QString m_location;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DirectoryStore> m_store;
};

void TestDirectoryStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QFETCH_GLOBAL(QString, backEnd);
    // Settles m_location for this row's back end; the create() below depends on it.
    ORVANE_FRESH_STORE_LOCATION(m_backEnds, backEnd, *m_dir, m_location);
    // The schema is made on first use.
    m_store = DirectoryStore::create(m_location);
    QVERIFY2(m_store->open(), qPrintable(m_store->errorString()));
}

void TestDirectoryStore::cleanup()
{
    // The store goes before the folder that may hold its file.
    m_store.reset();
    m_dir.reset();
}

void TestDirectoryStore::seenAfterIsStrict()
{
    QVERIFY(m_store->record(16909060, 1000));
    QCOMPARE(seenAfter(999), QList<quint32>{16909060});
    // An entry seen at exactly 1000 is not after 1000.
    QCOMPARE(seenAfter(1000), QList<quint32>{});
}

void TestDirectoryStore::recordAgainMovesTheTime()
{
    QVERIFY(m_store->record(7, 1000));
    QVERIFY(m_store->record(7, 5000));
    // One row, at the later time.
    QCOMPARE(seenAfter(0), QList<quint32>{7});
    // Had the first time stayed, 1000 would not be after 4999 and the list would be empty.
    QCOMPARE(seenAfter(4999), QList<quint32>{7});
}

void TestDirectoryStore::mostRecentFirst()
{
    QVERIFY(m_store->record(1, 1000));
    QVERIFY(m_store->record(2, 3000));
    QVERIFY(m_store->record(3, 2000));
    // The times 3000, 2000 and 1000 give 2, 3, 1, which neither the order of recording nor the
    // order of addresses would.
    QCOMPARE(seenAfter(0), (QList<quint32>{2, 3, 1}));
}

void TestDirectoryStore::wholeAddressRange()
{
    QVERIFY(m_store->record(0, 1000));
    QVERIFY(m_store->record(0xFFFFFFFFu, 2000));
    // Read as a signed 32-bit number this is the lowest value and 0xFFFFFFFF is -1, so a back end
    // with signed columns must still hand both back unchanged.
    QVERIFY(m_store->record(0x80000000u, 1500));
    QCOMPARE(seenAfter(0), (QList<quint32>{0xFFFFFFFFu, 0x80000000u, 0}));
}

void TestDirectoryStore::limitKeepsTheMostRecent()
{
    for (quint32 address = 1; address <= 10; ++address)
        QVERIFY(m_store->record(address, 1000 + 100 * address));
    QCOMPARE(seenAfter(0, 3), (QList<quint32>{10, 9, 8}));
    // The times run from 1100 to 2000, and only 1900 and 2000 lie after 1850: the limit of 3 is a
    // ceiling.
    QCOMPARE(m_store->seenAfter(1850, 3).value_or(QList<DirectoryEntry>{}),
             (QList<DirectoryEntry>{{10, 2000}, {9, 1900}}));
    QCOMPARE(seenAfter(0, 1), QList<quint32>{10});
}

void TestDirectoryStore::forgetsOnlyTheOld()
{
    QVERIFY(m_store->record(1, 1000));
    QVERIFY(m_store->record(2, 2000));
    QVERIFY(m_store->record(3, 3000));
    // The bound is included here, so 1000 and 2000 both go. This matches seenAfter(2000), which
    // would not list an entry at 2000 either.
    QCOMPARE(m_store->forgetSeenUpTo(2000), 2);
    QCOMPARE(seenAfter(0), QList<quint32>{3});
    QCOMPARE(m_store->forgetSeenUpTo(2000), 0);
}

void TestDirectoryStore::survivesReopening()
{
    QVERIFY(m_store->record(16909060, 1000));
    QVERIFY(m_store->record(2130706433, 2000));
    // Closed first, so the second store can only read what was really kept at the location.
    m_store.reset();

    const std::unique_ptr<DirectoryStore> reopened = DirectoryStore::create(m_location);
    QVERIFY2(reopened->open(), qPrintable(reopened->errorString()));
    QCOMPARE(addressesOf(*reopened, 0), (QList<quint32>{2130706433, 16909060}));
}

void TestDirectoryStore::openFailsWhereNothingIs()
{
    QFETCH_GLOBAL(QString, backEnd);
    // A folder that is not there; a port that nobody listens on.
    const QString nowhere = backEnd == QLatin1String("sqlite")
                                ? m_dir->filePath(QStringLiteral("missing/folder/dir.sqlite"))
                                : QStringLiteral("postgresql://orvane@127.0.0.1:1/directory");
    const std::unique_ptr<DirectoryStore> store = DirectoryStore::create(nowhere);
    // create() hands out a store even for a hopeless location; the failure shows in open().
    QVERIFY(!store->open());
    QVERIFY(!store->errorString().isEmpty());
    QVERIFY(!store->record(1, 1000));
    // A store that is not open answers with no list at all, which differs from an empty one.
    QCOMPARE(store->seenAfter(0, 10), std::nullopt);
}

QTEST_GUILESS_MAIN(TestDirectoryStore)
#include "tst_directorystore.moc"
