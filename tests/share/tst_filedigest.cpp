#include "share/core/FileDigest.h"

#include "testbed/Files.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr qsizetype MiB = 1024 * 1024;

QByteArray qtSha256(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

class TestFileDigest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void knownDigests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("hex"); // empty: what Qt's own hash says
        QTest::newRow("empty") << QByteArray()
                               << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc")
                             << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // 56 bytes: the length no longer fits the first block's padding.
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        // One byte past a whole read block of the file.
        QTest::newRow("1 MiB + 1") << randomBytes(MiB + 1, 7) << QByteArray();
    }
    void knownDigests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, hex);
        const QByteArray expected = hex.isEmpty() ? qtSha256(bytes) : QByteArray::fromHex(hex);

        Sha256 hash;
        hash.add(bytes);
        QCOMPARE(hash.snapshot(), expected);
        QCOMPARE(hash.result(), expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        writeFile(path, bytes);
        QCOMPARE(digestOfFile(path, -1), std::optional(expected));
        QCOMPARE(digestOfFile(path, bytes.size()), std::optional(expected));
        QCOMPARE(digestHex(expected), hex.isEmpty() ? expected.toHex() : hex);
    }

    // Pieces of every size, snapshots and copies taken between them: each
    // gives the digest of the bytes added up to its point.
    void piecesSnapshotsAndCopiesAgreeWithOneHash()
    {
        const QByteArray bytes = randomBytes(3 * MiB + 17, 11);
        QRandomGenerator random(5);
        std::vector<qsizetype> cuts{0, 1, 63, 64, 65, MiB, bytes.size()};
        for (int n = 0; n < 40; ++n)
            cuts.push_back(random.bounded(bytes.size()));
        std::sort(cuts.begin(), cuts.end());

        Sha256 hash;
        std::vector<std::pair<qsizetype, Sha256>> copies;
        for (size_t n = 1; n < cuts.size(); ++n) {
            hash.add(bytes.constData() + cuts[n - 1], cuts[n] - cuts[n - 1]);
            if (n % 8 == 0) {
                QCOMPARE(hash.snapshot(), qtSha256(bytes.first(cuts[n])));
                copies.emplace_back(cuts[n], hash);
            }
        }
        QCOMPARE(hash.result(), qtSha256(bytes));
        // A copy goes on from where it was taken, untouched by what came later.
        for (auto &[at, copy] : copies) {
            copy.add(QByteArrayView(bytes).sliced(at));
            QCOMPARE(copy.result(), qtSha256(bytes));
        }
        // After a result the hash starts again; so after a reset.
        hash.add("abc");
        QCOMPARE(hash.result(), qtSha256("abc"));
        hash.add("junk");
        hash.reset();
        hash.add("abc");
        QCOMPARE(hash.result(), qtSha256("abc"));
    }

    // A resumed download: the digest of the partial file, then the state
    // after it goes on with the bytes that follow.
    void aPrefixAndItsStateGoOnToTheWhole_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::newRow("nothing") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("a block less one") << qint64(MiB - 1);
        QTest::newRow("a block") << qint64(MiB);
        QTest::newRow("a block and one") << qint64(MiB + 1);
        QTest::newRow("all but one") << qint64(2 * MiB + 6);
        QTest::newRow("all") << qint64(2 * MiB + 7);
    }
    void aPrefixAndItsStateGoOnToTheWhole()
    {
        QFETCH(qint64, length);
        const QByteArray bytes = randomBytes(2 * MiB + 7, 3);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        writeFile(path, bytes);

        Sha256 state;
        state.add("left over from an earlier use");
        QCOMPARE(digestOfFile(path, length, {}, &state), std::optional(qtSha256(bytes.first(length))));
        QCOMPARE(state.snapshot(), qtSha256(bytes.first(length)));
        state.add(QByteArrayView(bytes).sliced(length));
        QCOMPARE(state.result(), qtSha256(bytes));
    }

    void noDigestOfWhatCannotBeReadWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        const QByteArray bytes = randomBytes(MiB + 5, 9);
        writeFile(path, bytes);
        Sha256 state;
        state.add("abc");

        QCOMPARE(digestOfFile(path, bytes.size() + 1, {}, &state), std::nullopt);
        QCOMPARE(digestOfFile(dir.filePath(QStringLiteral("missing")), -1), std::nullopt);
        QCOMPARE(digestOfFile(dir.filePath(QStringLiteral("missing")), 0), std::nullopt);
        QCOMPARE(digestOfFile(dir.path(), -1), std::nullopt);
        // What was asked of a failed call leaves the caller's state alone.
        QCOMPARE(state.result(), qtSha256("abc"));
#ifdef Q_OS_UNIX
        // Opening a pipe for reading would wait for a writer for ever.
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QCOMPARE(digestOfFile(pipe, -1), std::nullopt);
#endif
    }

    void givingUpBetweenBlocksGivesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        const QByteArray bytes = randomBytes(3 * MiB, 13);
        writeFile(path, bytes);
        int asked = 0;
        // Given up once a block has been read: nothing, whole file or prefix.
        QCOMPARE(digestOfFile(path, -1, [&asked] { return ++asked > 1; }), std::nullopt);
        asked = 0;
        QCOMPARE(digestOfFile(path, 2 * MiB, [&asked] { return ++asked > 1; }), std::nullopt);
        QCOMPARE(digestOfFile(path, -1, [] { return false; }), std::optional(qtSha256(bytes)));
    }

    void hexText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");
        const QByteArray abc = qtSha256("abc").toHex();
        QTest::newRow("lower case") << abc << true;
        QTest::newRow("upper case") << abc.toUpper() << false;
        QTest::newRow("a digit short") << abc.chopped(1) << false;
        QTest::newRow("a digit more") << abc + '0' << false;
        QTest::newRow("not hex") << QByteArray(abc).replace(0, 1, "g") << false;
        QTest::newRow("a space") << QByteArray(abc).replace(10, 1, " ") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void hexText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        const std::optional<QByteArray> digest = digestFromHex(text);
        QCOMPARE(digest.has_value(), taken);
        if (taken) {
            QCOMPARE(*digest, qtSha256("abc"));
            QCOMPARE(digestHex(*digest), text);
        }
    }
};

QTEST_GUILESS_MAIN(TestFileDigest)
#include "tst_filedigest.moc"
