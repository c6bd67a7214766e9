#include "share/core/CollectMatches.h"
#include "share/core/ShareIndex.h"
#include "testbed/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <unistd.h>

using namespace SearchWalk;

namespace {

const QByteArray Id = "3F00000001";

// The answer's lines, sorted: the walk gives them in the file system's order.
QList<QByteArray> sortedLines(const QByteArray &answer)
{
    if (!answer.isEmpty() && !answer.endsWith("\r\n"))
        return {"(not ended by CR LF)"};
    QList<QByteArray> lines = answer.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines) {
        if (!line.endsWith('\r'))
            return {"(a bare LF)"};
        line.chop(1);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

QByteArray line(const QByteArray &path, const QByteArray &size)
{
    return "<i>" + Id + "</i><f>" + path + "</f><z>" + size + "</z>";
}

} // namespace

class TestCollectMatches : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesMatch_data()
    {
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("case of a-z ignored") << QByteArray("mp3") << QByteArray("Song.MP3") << true;
        QTest::newRow("anywhere in the name") << QByteArray("MP3") << QByteArray("mp3s.txt") << true;
        QTest::newRow("absent") << QByteArray("mp3") << QByteArray("song.ogg") << false;
        QTest::newRow("longer than the name") << QByteArray("song.mp3x") << QByteArray("song.mp3") << false;
        // Accented letters (UTF-8 here, any 8-bit code page alike) match only themselves.
        QTest::newRow("é matches é") << QByteArray("caf\xc3\xa9") << QByteArray("Caf\xc3\xa9.txt") << true;
        QTest::newRow("é misses É") << QByteArray("caf\xc3\xa9") << QByteArray("CAF\xc3\x89.txt") << false;
        QTest::newRow("É misses é") << QByteArray("CAF\xc3\x89") << QByteArray("caf\xc3\xa9.txt") << false;
        QTest::newRow("Latin-1 é misses É") << QByteArray("\xe9t\xe9") << QByteArray("\xc9T\xc9.doc") << false;
        QTest::newRow("empty keyword matches all") << QByteArray() << QByteArray("x") << true;
    }
    void namesMatch()
    {
        QFETCH(QByteArray, keyword);
        QFETCH(QByteArray, name);
        QFETCH(bool, matches);
        QCOMPARE(NameMatches(UpperAscii(keyword), name), matches);
    }

    void resultLinesCarryRelativePathsAndSignedSizes_data()
    {
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("files, not the folder named mp3")
            << QByteArray("mp3")
            << QList<QByteArray>{line("Song.MP3", "3"), line("mp3s.txt", "5"), line("music\\rock\\deep.Mp3", "7")};
        QTest::newRow("the name alone takes part") << QByteArray("rock") << QList<QByteArray>{};
        QTest::newRow("inside the folder named mp3")
            << QByteArray("inner") << QList<QByteArray>{line("mp3\\inner.txt", "1")};
        QTest::newRow("3 GiB: the low 32 bits, signed")
            << QByteArray("big.iso") << QList<QByteArray>{line("big.iso", "-1073741824")};
        QTest::newRow("no match") << QByteArray("zzqq") << QList<QByteArray>{};
    }
    void resultLinesCarryRelativePathsAndSignedSizes()
    {
        QFETCH(QByteArray, keyword);
        QFETCH(QList<QByteArray>, expected);
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        QVERIFY(QDir(root).mkpath(QStringLiteral("mp3")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("music/rock")));
        writeFile(root + QStringLiteral("Song.MP3"), 3);
        writeFile(root + QStringLiteral("mp3s.txt"), 5);
        writeFile(root + QStringLiteral("mp3/inner.txt"), 1);
        writeFile(root + QStringLiteral("music/rock/deep.Mp3"), 7);
        QFile big(root + QStringLiteral("big.iso"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(3LL * 1024 * 1024 * 1024)); // sparse: takes no room
        big.close();

        const Answer answer = CollectMatches(root, keyword, Id, 1 << 20);
        QCOMPARE(answer.count, expected.size());
        QCOMPARE(sortedLines(answer.lines), expected);
        if (expected.isEmpty())
            QCOMPARE(answer.lines, QByteArray());
    }

    void theWalkNeverLeavesTheRoot()
    {
        QTemporaryDir dir;
        const QString outside = dir.path() + QStringLiteral("/outside/");
        const QString root = dir.path() + QStringLiteral("/share/");
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(root + QStringLiteral("sub")));
        writeFile(outside + QStringLiteral("secret.txt"), 2);
        writeFile(root + QStringLiteral("a.txt"), 1);
        writeFile(root + QStringLiteral("sub/b.txt"), 4);
        // Out of the root: a folder beside it, /etc, a file beside it, nowhere.
        QVERIFY(QFile::link(outside, root + QStringLiteral("out")));
        QVERIFY(QFile::link(QStringLiteral("/etc"), root + QStringLiteral("sub/etc")));
        QVERIFY(QFile::link(outside + QStringLiteral("secret.txt"), root + QStringLiteral("secret.txt")));
        QVERIFY(QFile::link(root + QStringLiteral("gone"), root + QStringLiteral("dangling.txt")));
        // Loops: the root in itself, a folder's parent in it.
        QVERIFY(QFile::link(root, root + QStringLiteral("self")));
        QVERIFY(QFile::link(QStringLiteral(".."), root + QStringLiteral("sub/up")));
        // A link to a file inside stays inside.
        QVERIFY(QFile::link(root + QStringLiteral("a.txt"), root + QStringLiteral("sub/alias.txt")));

        // An empty keyword matches every file the walk reaches.
        const Answer all = CollectMatches(root, QByteArray(), Id, 1 << 20);
        QCOMPARE(sortedLines(all.lines),
                 (QList<QByteArray>{line("a.txt", "1"), line("sub\\alias.txt", "1"), line("sub\\b.txt", "4")}));
        QVERIFY(!all.truncated);
        for (const QByteArray keyword : {"passwd", "hosts", "secret"})
            QCOMPARE(CollectMatches(root, keyword, Id, 1 << 20).count, 0);
    }

    void theAnswerIsBoundedAndTheWalkStopsThere()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        for (int i = 0; i < 50; ++i)
            writeFile(root + QStringLiteral("f%1.dat").arg(i, 2, 10, QLatin1Char('0')), 1);
        const qsizetype lineSize = line("f00.dat", "1").size() + 2;
        const Answer answer = CollectMatches(root, "dat", Id, 10 * lineSize + 3);
        QVERIFY(answer.truncated);
        QCOMPARE(answer.count, 10);
        QCOMPARE(answer.lines.size(), 10 * lineSize);
    }

    void theIndexSparesTheDiskAndIsNeverStale_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<int>("foldersRead");
        const QByteArray a = line("a.txt", "1");
        const QByteArray b = line("sub\\b.txt", "4");
        const QByteArray p = line("pick\\1.txt", "7");
        QTest::newRow("unchanged") << QString() << QList<QByteArray>{a, b, p} << 0;
        QTest::newRow("a new file") << QStringLiteral("new") << QList<QByteArray>{a, b, line("sub\\c.txt", "2"), p} << 1;
        QTest::newRow("a deleted file") << QStringLiteral("delete") << QList<QByteArray>{a, p} << 1;
        QTest::newRow("a file grown in place")
            << QStringLiteral("grow") << QList<QByteArray>{a, line("sub\\b.txt", "9"), p} << 0;
        QTest::newRow("a new folder") << QStringLiteral("folder")
                                      << QList<QByteArray>{a, b, line("sub\\deep\\d.txt", "3"), p} << 2;
        QTest::newRow("a folder moved and another in its place")
            << QStringLiteral("replace") << QList<QByteArray>{a, line("old\\b.txt", "4"), line("sub\\e.txt", "5"), p}
            << 3;
        QTest::newRow("a linked folder pointed elsewhere")
            << QStringLiteral("relink") << QList<QByteArray>{a, b, line("pick\\2.txt", "8")} << 2;
        QTest::newRow("a file grown through a name outside the share")
            << QStringLiteral("hardlink") << QList<QByteArray>{a, line("sub\\b.txt", "9"), p} << 0;
    }
    void theIndexSparesTheDiskAndIsNeverStale()
    {
        QFETCH(QString, change);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(int, foldersRead);
        std::sort(expected.begin(), expected.end());
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/share/");
        QVERIFY(QDir(root).mkpath(QStringLiteral("sub")));
        writeFile(root + QStringLiteral("a.txt"), 1);
        writeFile(root + QStringLiteral("sub/b.txt"), 4);
        // A folder that is walked only through a link: its own name cannot
        // be carried, so the walk does not enter it by that name.
        QVERIFY(QDir(root).mkpath(QStringLiteral("no<walk/one")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("no<walk/two")));
        writeFile(root + QStringLiteral("no<walk/one/1.txt"), 7);
        writeFile(root + QStringLiteral("no<walk/two/2.txt"), 8);
        QVERIFY(QFile::link(QStringLiteral("no<walk/one"), root + QStringLiteral("pick")));
        // Folders are kept once watched, or once their times lie a while in the past.
        ShareIndex index(1000, 100'000'000);
        QVERIFY(QTest::qWaitFor([&] {
            return CollectMatches(root, "txt", Id, 1 << 20, {}, {}, &index).foldersRead == 0;
        }, 5000));

        if (change == QStringLiteral("new")) {
            writeFile(root + QStringLiteral("sub/c.txt"), 2);
        } else if (change == QStringLiteral("delete")) {
            QVERIFY(QFile::remove(root + QStringLiteral("sub/b.txt")));
        } else if (change == QStringLiteral("grow")) {
            writeFile(root + QStringLiteral("sub/b.txt"), 9);
        } else if (change == QStringLiteral("folder")) {
            QVERIFY(QDir(root).mkpath(QStringLiteral("sub/deep")));
            writeFile(root + QStringLiteral("sub/deep/d.txt"), 3);
        } else if (change == QStringLiteral("replace")) {
            QVERIFY(QDir(root).rename(QStringLiteral("sub"), QStringLiteral("old")));
            QVERIFY(QDir(root).mkpath(QStringLiteral("sub")));
            writeFile(root + QStringLiteral("sub/e.txt"), 5);
        } else if (change == QStringLiteral("relink")) {
            QVERIFY(QFile::remove(root + QStringLiteral("pick")));
            QVERIFY(QFile::link(QStringLiteral("no<walk/two"), root + QStringLiteral("pick")));
        } else if (change == QStringLiteral("hardlink")) {
            const QString outside = dir.path() + QStringLiteral("/outside.bin");
            QCOMPARE(::link(QFile::encodeName(root + QStringLiteral("sub/b.txt")).constData(),
                            QFile::encodeName(outside).constData()), 0);
            QFile grown(outside);
            QVERIFY(grown.open(QIODevice::Append));
            QCOMPARE(grown.write("xxxxx"), 5);
        }
        const Answer answer = CollectMatches(root, "txt", Id, 1 << 20, {}, {}, &index);
        QCOMPARE(sortedLines(answer.lines), expected);
        QCOMPARE(answer.foldersRead, foldersRead);
    }

    void aStoppedWalkGivesNothing()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + QStringLiteral("/x.dat"), 1);
        std::stop_source stop;
        stop.request_stop();
        QCOMPARE(CollectMatches(dir.path() + QLatin1Char('/'), "dat", Id, 1 << 20, stop.get_token()).lines,
                 QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCollectMatches)
#include "tst_collectmatches.moc"
