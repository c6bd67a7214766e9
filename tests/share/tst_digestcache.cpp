#include "share/core/DigestCache.h"

#include "app/core/Node.h"
#include "share/core/FileDigest.h"
#include "testbed/Files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Long enough for a write to move a file's times past the file system's
// clock tick, short enough to wait for.
constexpr qint64 ShortSettle = 50'000'000;

QByteArray sha(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Stores `digest` for the file as it is now, once its times have settled.
bool storeOnceSettled(DigestCache &cache, const QString &path, const QByteArray &digest)
{
    return QTest::qWaitFor(
        [&] {
            const std::optional<DigestCache::Identity> identity = DigestCache::identityOf(path);
            return identity && cache.store(path, *identity, digest);
        },
        10000);
}

void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

const QDateTime LongAgo = QDateTime::fromSecsSinceEpoch(1'600'000'000);

// An entry's line in the file, as the cache writes it.
QByteArray line(const QString &path, const QByteArray &digest)
{
    const DigestCache::Identity identity = *DigestCache::identityOf(path);
    return digest.toHex() + ' ' + QByteArray::number(identity.size) + ' '
        + QByteArray::number(identity.stamp.modifiedNs) + ' ' + QByteArray::number(identity.stamp.changedNs) + ' '
        + QByteArray::number(identity.stamp.device) + ' ' + QByteArray::number(identity.stamp.inode) + ' '
        + path.toUtf8();
}

} // namespace

class TestDigestCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A digest kept is answered without a read (a made-up one comes back)
    // until the file changes in any way; then the file is read again.
    void aKeptDigestHoldsOnlyWhileTheFileIsUnchanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("unchanged") << QString();
        QTest::newRow("touched") << QStringLiteral("touch");
        // Only its change time tells: size and modification time are as kept.
        QTest::newRow("rewritten, its time given back") << QStringLiteral("rewrite");
        QTest::newRow("grown") << QStringLiteral("grow");
        QTest::newRow("replaced by a file of that size and time") << QStringLiteral("replace");
        QTest::newRow("removed") << QStringLiteral("remove");
    }
    void aKeptDigestHoldsOnlyWhileTheFileIsUnchanged()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("song.mp3"));
        writeFile(path, randomBytes(1000, 1));
        setModified(path, LongAgo);
        DigestCache cache(dir.filePath(QStringLiteral("digests")), 10, ShortSettle);
        const QByteArray madeUp = sha("not the file");
        QVERIFY(storeOnceSettled(cache, path, madeUp));
        QCOMPARE(cache.find(path), std::optional(madeUp));

        const QByteArray other = randomBytes(1000, 2);
        QByteArray now = fileBytes(path);
        if (change == QLatin1String("touch")) {
            setModified(path, LongAgo.addSecs(1));
        } else if (change == QLatin1String("rewrite")) {
            writeFile(path, now = other);
            setModified(path, LongAgo);
        } else if (change == QLatin1String("grow")) {
            writeFile(path, now += "more");
            setModified(path, LongAgo);
        } else if (change == QLatin1String("replace")) {
            const QString beside = dir.filePath(QStringLiteral("new"));
            writeFile(beside, now = other);
            setModified(beside, LongAgo);
            QVERIFY(std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()) == 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        }

        if (change.isEmpty()) {
            QCOMPARE(cache.find(path), std::optional(madeUp));
            QCOMPARE(cache.digestOf(path), std::optional(madeUp));
        } else if (change == QLatin1String("remove")) {
            QCOMPARE(cache.find(path), std::nullopt);
            QCOMPARE(cache.digestOf(path), std::nullopt);
        } else {
            QCOMPARE(cache.find(path), std::nullopt);
            QCOMPARE(cache.digestOf(path), std::optional(sha(now)));
        }
    }

    // A write in the tick of the last one could leave the times as they
    // were: a file written a moment ago is hashed at each request.
    void aFreshFileIsNotKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        const QByteArray bytes = randomBytes(5000, 3);
        writeFile(path, bytes);
        DigestCache cache(dir.filePath(QStringLiteral("digests")), 10, 3600LL * 1'000'000'000);
        QCOMPARE(cache.digestOf(path), std::optional(sha(bytes)));
        QCOMPARE(cache.find(path), std::nullopt);
        QVERIFY(!cache.store(path, *DigestCache::identityOf(path), sha(bytes)));
        QVERIFY(!cache.isDirty());
    }

    // The caller takes the identity, hashes, then stores: a change between
    // is not stored.
    void anIdentityTheFileNoLongerHasIsNotStored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        writeFile(path, randomBytes(5000, 4));
        DigestCache cache(dir.filePath(QStringLiteral("digests")), 10, 0);
        const std::optional<DigestCache::Identity> before = DigestCache::identityOf(path);
        QVERIFY(before);
        writeFile(path, fileBytes(path) + "appended");
        QVERIFY(!cache.store(path, *before, sha("old")));
        QCOMPARE(cache.find(path), std::nullopt);
        QVERIFY(cache.store(path, *DigestCache::identityOf(path), sha("new")));
        QCOMPARE(cache.find(path), std::optional(sha("new")));
    }

    // Bytes read before and after a write belong to no version of the file.
    void aFileWrittenWhileReadGetsNoDigest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        const QByteArray bytes = randomBytes(3 * 1024 * 1024, 5);
        writeFile(path, bytes);
        DigestCache cache(dir.filePath(QStringLiteral("digests")), 10, 0);
        int asked = 0;
        // Between the first block and the second the file is written to.
        const auto writeMidway = [&] {
            if (++asked == 2) {
                QFile file(path);
                if (file.open(QIODevice::ReadWrite))
                    file.write("changed");
            }
            return false;
        };
        QCOMPARE(cache.digestOf(path, writeMidway), std::nullopt);
        QCOMPARE(cache.find(path), std::nullopt);
        QByteArray now = bytes;
        now.replace(0, 7, "changed");
        QCOMPARE(cache.digestOf(path), std::optional(sha(now)));
    }

    // The file holds one line per entry, the most recently used first; a new
    // cache reads it back. Nothing is written while nothing changed.
    void theListIsSavedAndLoadedAgain()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first file.bin"));
        const QString second = dir.filePath(QStringLiteral("second"));
        writeFile(first, randomBytes(2000, 6));
        writeFile(second, randomBytes(3000, 7));
        const QString saved = dir.filePath(QStringLiteral("digests"));
        DigestCache cache(saved, 10, ShortSettle);
        QVERIFY(!cache.isDirty());
        QVERIFY(storeOnceSettled(cache, first, sha(fileBytes(first))));
        QVERIFY(storeOnceSettled(cache, second, sha(fileBytes(second))));
        QVERIFY(cache.isDirty());
        QString error;
        QVERIFY2(cache.save(&error), qPrintable(error));
        QVERIFY(!cache.isDirty());
        QCOMPARE(fileBytes(saved),
                 line(second, sha(fileBytes(second))) + '\n' + line(first, sha(fileBytes(first))) + '\n');
        QCOMPARE(QFile::permissions(saved) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        DigestCache again(saved, 10, ShortSettle);
        QVERIFY(again.load());
        QVERIFY(!again.isDirty());
        QCOMPARE(again.find(first), std::optional(sha(fileBytes(first))));
        QCOMPARE(again.find(second), std::optional(sha(fileBytes(second))));

        // Unchanged: nothing written. A file found changed drops its entry: written.
        QVERIFY(QFile::remove(saved));
        QVERIFY(again.save());
        QVERIFY(!QFile::exists(saved));
        writeFile(second, "changed");
        QCOMPARE(again.find(second), std::nullopt);
        QVERIFY(again.isDirty());
        QVERIFY(again.save());
        QCOMPARE(fileBytes(saved), line(first, sha(fileBytes(first))) + '\n');
    }

    // Lines naming a file with its true identity, each wrong in one field:
    // none is taken, and the good line after them is.
    void damagedLinesAreSkipped()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good"));
        const QString named = dir.filePath(QStringLiteral("named"));
        writeFile(good, "good");
        writeFile(named, "named");
        const QList<QByteArray> fields = line(named, sha("named")).split(' ');
        const auto with = [&fields](int field, const QByteArray &value) {
            QList<QByteArray> f = fields;
            f[field] = value;
            return f.join(' ');
        };
        const QList<QByteArray> damaged{
            with(0, fields.at(0).toUpper()),
            with(0, fields.at(0).chopped(1)),
            with(0, fields.at(0) + "00"),
            with(1, "-" + fields.at(1)),
            with(1, fields.at(1) + "x"),
            with(2, "time"),
            with(4, "-1"),
            with(5, "+" + fields.at(5)),
            with(6, QFileInfo(named).fileName().toUtf8()), // not absolute
            with(6, QByteArray()),
            fields.mid(0, 6).join(' '), // no path
            fields.mid(1).join(' '),    // no digest
            QByteArray(),
            "junk",
        };
        // The last line has no end; it counts all the same.
        writeFile(dir.filePath(QStringLiteral("digests")), damaged.join('\n') + '\n' + line(good, sha("good")));

        DigestCache cache(dir.filePath(QStringLiteral("digests")), 10, 0);
        QVERIFY(cache.load());
        QCOMPARE(cache.find(named), std::nullopt);
        QCOMPARE(cache.find(good), std::optional(sha("good")));
        QCOMPARE(cache.size(), 1);
    }

    // Past the bound the least recently used goes, and a save keeps the
    // order: a smaller cache loading it keeps the most recent.
    void theLeastRecentlyUsedGoFirst()
    {
        QTemporaryDir dir;
        QStringList files;
        for (const char *name : {"a", "b", "c", "d"}) {
            files << dir.filePath(QLatin1String(name));
            writeFile(files.constLast(), QByteArray(name));
        }
        const QString saved = dir.filePath(QStringLiteral("digests"));
        DigestCache cache(saved, 3, ShortSettle);
        for (int n = 0; n < 3; ++n)
            QVERIFY(storeOnceSettled(cache, files.at(n), sha(files.at(n).toUtf8())));
        QVERIFY(cache.find(files.at(0))); // "a" used again: "b" is now the oldest
        QVERIFY(storeOnceSettled(cache, files.at(3), sha(files.at(3).toUtf8())));
        QVERIFY(cache.save());

        QCOMPARE(cache.find(files.at(1)), std::nullopt);
        for (const int n : {0, 2, 3})
            QCOMPARE(cache.find(files.at(n)), std::optional(sha(files.at(n).toUtf8())));

        DigestCache smaller(saved, 2, ShortSettle);
        QVERIFY(smaller.load());
        QCOMPARE(smaller.find(files.at(2)), std::nullopt);
        for (const int n : {0, 3})
            QCOMPARE(smaller.find(files.at(n)), std::optional(sha(files.at(n).toUtf8())));
    }

    // Upload workers ask at once, while the window's thread saves.
    void threadsShareOneCache()
    {
        QTemporaryDir dir;
        QStringList files;
        QList<QByteArray> digests;
        for (int n = 0; n < 6; ++n) {
            files << dir.filePath(QString::number(n));
            writeFile(files.constLast(), randomBytes(20000 + n, quint32(n)));
            digests << sha(fileBytes(files.constLast()));
        }
        DigestCache cache(dir.filePath(QStringLiteral("digests")), 3, 0); // small: entries come and go
        std::atomic<int> wrong = 0;
        std::atomic<bool> done = false;
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&, t] {
                for (int n = 0; n < 300; ++n) {
                    const int f = (n * (t + 1)) % 6;
                    if (cache.digestOf(files.at(f)) != digests.at(f))
                        ++wrong;
                }
            });
        std::thread saver([&] {
            while (!done)
                cache.save();
        });
        for (std::thread &worker : workers)
            worker.join();
        done = true;
        saver.join();
        QCOMPARE(wrong.load(), 0);
        QVERIFY(cache.save());
        DigestCache loaded(dir.filePath(QStringLiteral("digests")), 3, 0);
        QVERIFY(loaded.load());
        QCOMPARE(loaded.size(), 3);
        for (int f = 0; f < 6; ++f)
            QVERIFY(loaded.find(files.at(f)).value_or(digests.at(f)) == digests.at(f));
    }

    // The copy loads its digests at creation and writes them a while after
    // a change and at its end.
    void theCopyKeepsItsDigestsAcrossARestart()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first"));
        const QString second = dir.filePath(QStringLiteral("second"));
        writeFile(first, "first");
        writeFile(second, "second");
        NodeConfig config;
        config.profileDir = dir.filePath(QStringLiteral("profile"));
        {
            Node node(config); // the program's own interval: only the end saves here
            node.create();
            // The copy's own settle time: once the first is kept, both are settled.
            QTRY_VERIFY_WITH_TIMEOUT(node.digests().digestOf(first) && node.digests().find(first), 10000);
            QVERIFY(!QFile::exists(config.digestsPath()));
            node.close();
            QCOMPARE(fileBytes(config.digestsPath()), line(first, sha("first")) + '\n');
        }
        config.timings = Timings::scaled(0.01);
        Node node(config);
        node.create();
        QCOMPARE(node.digests().find(first), std::optional(sha("first")));
        QCOMPARE(node.digests().digestOf(second), std::optional(sha("second")));
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(config.digestsPath()),
                                  line(second, sha("second")) + '\n' + line(first, sha("first")) + '\n', 5000);
    }
};

QTEST_GUILESS_MAIN(TestDigestCache)
#include "tst_digestcache.moc"
