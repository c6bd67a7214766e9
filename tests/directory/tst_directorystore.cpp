#include "directory/DirectoryStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestDirectoryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void seenAfterIsStrict();
    void recordAgainMovesTheTime();
    void mostRecentFirst();
    void wholeAddressRange();
    void forgetsOnlyTheOld();
    void survivesReopening();
    void openFailsWithoutFolder();

private:
    QString fileName() const { return m_dir->filePath(QStringLiteral("dir.sqlite")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DirectoryStore> m_store;
};

void TestDirectoryStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<DirectoryStore>(fileName());
    QVERIFY2(m_store->open(), qPrintable(m_store->errorString()));
}

void TestDirectoryStore::cleanup()
{
    m_store.reset();
    m_dir.reset();
}

void TestDirectoryStore::seenAfterIsStrict()
{
    QVERIFY(m_store->record(16909060, 1000));
    QCOMPARE(m_store->seenAfter(999), QList<quint32>{16909060});
    QCOMPARE(m_store->seenAfter(1000), QList<quint32>{});
}

void TestDirectoryStore::recordAgainMovesTheTime()
{
    QVERIFY(m_store->record(7, 1000));
    QVERIFY(m_store->record(7, 5000));
    // One row, at the later time.
    QCOMPARE(m_store->seenAfter(0), QList<quint32>{7});
    QCOMPARE(m_store->seenAfter(4999), QList<quint32>{7});
}

void TestDirectoryStore::mostRecentFirst()
{
    QVERIFY(m_store->record(1, 1000));
    QVERIFY(m_store->record(2, 3000));
    QVERIFY(m_store->record(3, 2000));
    QCOMPARE(m_store->seenAfter(0), (QList<quint32>{2, 3, 1}));
}

void TestDirectoryStore::wholeAddressRange()
{
    QVERIFY(m_store->record(0, 1000));
    QVERIFY(m_store->record(0xFFFFFFFFu, 2000));
    QVERIFY(m_store->record(0x80000000u, 1500));
    QCOMPARE(m_store->seenAfter(0), (QList<quint32>{0xFFFFFFFFu, 0x80000000u, 0}));
}

void TestDirectoryStore::forgetsOnlyTheOld()
{
    QVERIFY(m_store->record(1, 1000));
    QVERIFY(m_store->record(2, 2000));
    QVERIFY(m_store->record(3, 3000));
    QCOMPARE(m_store->forgetSeenUpTo(2000), 2);
    QCOMPARE(m_store->seenAfter(0), QList<quint32>{3});
    QCOMPARE(m_store->forgetSeenUpTo(2000), 0);
}

void TestDirectoryStore::survivesReopening()
{
    QVERIFY(m_store->record(16909060, 1000));
    QVERIFY(m_store->record(2130706433, 2000));
    m_store.reset();

    DirectoryStore reopened(fileName());
    QVERIFY2(reopened.open(), qPrintable(reopened.errorString()));
    QCOMPARE(reopened.seenAfter(0), (QList<quint32>{2130706433, 16909060}));
}

void TestDirectoryStore::openFailsWithoutFolder()
{
    DirectoryStore store(m_dir->filePath(QStringLiteral("missing/folder/dir.sqlite")));
    QVERIFY(!store.open());
    QVERIFY(!store.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(TestDirectoryStore)
#include "tst_directorystore.moc"
