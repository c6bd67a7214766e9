#include "share/core/FolderListing.h"
#include "share/core/SharePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray Id = "3F12345678";
const QByteArray Header = "<ix>3F12345678</ix>\r\n";

void makeFile(const QString &path, qint64 size = 0)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // Resizing an empty file leaves a hole: large sizes cost no disk.
    QVERIFY(file.resize(size));
}

} // namespace

class TestFolderListing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anEmptyFolderIsTheHeaderAndTheEndMarker()
    {
        QTemporaryDir dir;
        QCOMPARE(BuildFolderListing(dir.path(), Id), Header + "<tzzend>");
    }

    void foldersComeFirstThenFilesEachSortedByWholeLineIgnoringCase()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        for (const char *sub : {"b", "Alpha", ".git"})
            QVERIFY(d.mkdir(QLatin1String(sub)));
        makeFile(d.filePath(QStringLiteral("a.txt")), 5);
        makeFile(d.filePath(QStringLiteral("a.txt.bak")), 3);
        makeFile(d.filePath(QStringLiteral("Banana.txt")));
        makeFile(d.filePath(QStringLiteral("cherry.txt")), 12);
        makeFile(d.filePath(QStringLiteral(".hidden")), 1);
        makeFile(d.filePath(QStringLiteral("b")) + QStringLiteral("/inner.txt"), 7); // not listed: no recursion
        // "a.txt.bak" before "a.txt": the size separator takes part in the order.
        QCOMPARE(BuildFolderListing(dir.path(), Id),
                 Header + "<d>.git\r\n<d>Alpha\r\n<d>b\r\n"
                          "<f>.hidden<|>1\r\n<f>a.txt.bak<|>3\r\n<f>a.txt<|>5\r\n<f>Banana.txt<|>0\r\n"
                          "<f>cherry.txt<|>12\r\n<tzzend>");
    }

    void theOrderIsTheLocalesCollation_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("files");
        QTest::newRow("C") << QStringLiteral("C") << QByteArray("<f>B.txt<|>0\r\n<f>f.txt<|>0\r\n<f>\xC3\xA9.txt<|>0\r\n");
        QTest::newRow("en_US") << QStringLiteral("en_US") << QByteArray("<f>B.txt<|>0\r\n<f>\xC3\xA9.txt<|>0\r\n<f>f.txt<|>0\r\n");
    }
    void theOrderIsTheLocalesCollation()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, files);
        QTemporaryDir dir;
        for (const QString &name : {QStringLiteral("f.txt"), QStringLiteral("B.txt"), QString::fromUtf8("\xC3\xA9.txt")})
            makeFile(QDir(dir.path()).filePath(name));
        QCOMPARE(BuildFolderListing(dir.path(), Id, {}, QLocale(locale)), Header + files + "<tzzend>");
    }

    void namesWithSpacesAndAccentsGoOutAsFileNameBytes()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QString::fromUtf8("Vid\xC3\xA9os de l'\xC3\xA9t\xC3\xA9")));
        makeFile(QDir(dir.path()).filePath(QString::fromUtf8("ma chanson pr\xC3\xA9\x66\xC3\xA9r\xC3\xA9\x65.mp3")), 4);
        QCOMPARE(BuildFolderListing(dir.path(), Id),
                 Header + "<d>Vid\xC3\xA9os de l'\xC3\xA9t\xC3\xA9\r\n<f>ma chanson pr\xC3\xA9\x66\xC3\xA9r\xC3\xA9\x65.mp3<|>4\r\n<tzzend>");
    }

    void sizesAreTheLow32BitsAsSignedNumbers_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("largest positive") << qint64(0x7FFFFFFF) << QByteArray("2147483647");
        QTest::newRow("2 GiB wraps") << qint64(0x80000000) << QByteArray("-2147483648");
        QTest::newRow("3 GiB") << qint64(3) * 1024 * 1024 * 1024 << QByteArray("-1073741824");
        QTest::newRow("4 GiB + 7") << qint64(4) * 1024 * 1024 * 1024 + 7 << QByteArray("7");
    }
    void sizesAreTheLow32BitsAsSignedNumbers()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        makeFile(QDir(dir.path()).filePath(QStringLiteral("big.iso")), size);
        QCOMPARE(BuildFolderListing(dir.path(), Id), Header + "<f>big.iso<|>" + text + "\r\n<tzzend>");
    }

    void namesTheFormatCannotCarryAreLeftOut()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        for (const char *name : {"x\r\n<d>fake", "a<tzzend>b", "back\\slash", "ok.txt"})
            makeFile(d.filePath(QString::fromLatin1(name)));
        QCOMPARE(BuildFolderListing(dir.path(), Id), Header + "<f>ok.txt<|>0\r\n<tzzend>");
    }

    void linksAreListedOnlyWhenTheyStayInsideTheRoot()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        QVERIFY(d.mkpath(QStringLiteral("share/music")));
        QVERIFY(d.mkpath(QStringLiteral("outside")));
        makeFile(d.filePath(QStringLiteral("share/music/song.mp3")), 9);
        makeFile(d.filePath(QStringLiteral("outside/secret.txt")), 6);
        QVERIFY(QFile::link(d.filePath(QStringLiteral("share/music")), d.filePath(QStringLiteral("share/tunes"))));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("share/music/song.mp3")), d.filePath(QStringLiteral("share/hit.mp3"))));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("outside")), d.filePath(QStringLiteral("share/out"))));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("outside/secret.txt")), d.filePath(QStringLiteral("share/leak.txt"))));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("nowhere")), d.filePath(QStringLiteral("share/dangling"))));
        const QString share = d.filePath(QStringLiteral("share"));
        QCOMPARE(BuildFolderListing(share, Id, QFileInfo(share).canonicalFilePath()),
                 Header + "<d>music\r\n<d>tunes\r\n<f>hit.mp3<|>9\r\n<tzzend>");
    }

    void wirePathsResolveInsideTheRootOnly_data()
    {
        QTest::addColumn<bool>("rootIsLink");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("local"); // below the real root, when found
        const int found = int(SharePath::Verdict::Found);
        const int missing = int(SharePath::Verdict::Missing);
        const int refused = int(SharePath::Verdict::Refused);
        for (const bool link : {false, true}) {
            const char *root = link ? "linked root: " : "root: ";
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QLatin1String(root) + QLatin1String(name))) << link; };
            row("the root") << QByteArray("\\") << found << QString();
            row("a folder") << QByteArray("\\music\\") << found << QStringLiteral("music");
            row("no trailing backslash") << QByteArray("\\music") << found << QStringLiteral("music");
            row("two levels") << QByteArray("\\music\\rock\\") << found << QStringLiteral("music/rock");
            row("forward slash inside") << QByteArray("\\music/rock") << found << QStringLiteral("music/rock");
            row("link inside the root") << QByteArray("\\tunes\\rock\\") << found << QStringLiteral("music/rock");
            row("missing") << QByteArray("\\films\\") << missing << QString();
            row("a file is no folder") << QByteArray("\\music\\song.mp3") << missing << QString();
            row("parent") << QByteArray("\\..\\") << refused << QString();
            row("parent below") << QByteArray("\\music\\..\\..\\") << refused << QString();
            row("parent that stays inside") << QByteArray("\\music\\rock\\..\\") << refused << QString();
            row("to etc") << QByteArray("\\..\\..\\etc\\") << refused << QString();
            row("mixed separators") << QByteArray("\\music/../..\\") << refused << QString();
            row("absolute") << QByteArray("/etc") << refused << QString();
            row("absolute, outside") << QByteArray("@outside") << refused << QString();
            row("absolute, written as a wire path") << QByteArray("@outside-wire") << missing << QString();
            row("drive") << QByteArray("C:\\") << refused << QString();
            row("drive path") << QByteArray("C:\\Windows\\") << refused << QString();
            row("link out of the root") << QByteArray("\\out\\") << refused << QString();
            row("below a link out") << QByteArray("\\out\\deep\\") << refused << QString();
        }
    }
    void wirePathsResolveInsideTheRootOnly()
    {
        QFETCH(bool, rootIsLink);
        QFETCH(QByteArray, path);
        QFETCH(int, verdict);
        QFETCH(QString, local);
        QTemporaryDir dir;
        QDir d(dir.path());
        QVERIFY(d.mkpath(QStringLiteral("real/music/rock")));
        QVERIFY(d.mkpath(QStringLiteral("outside/deep")));
        makeFile(d.filePath(QStringLiteral("real/music/song.mp3")));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("real/music")), d.filePath(QStringLiteral("real/tunes"))));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("outside")), d.filePath(QStringLiteral("real/out"))));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("real")), d.filePath(QStringLiteral("rootlink"))));
        const QString root = d.filePath(rootIsLink ? QStringLiteral("rootlink") : QStringLiteral("real")) + QLatin1Char('/');
        const QByteArray outside = QFile::encodeName(d.filePath(QStringLiteral("outside")));
        if (path == "@outside")
            path = outside;
        else if (path == "@outside-wire") // taken as relative to the root
            path = QByteArray(outside).replace('/', '\\') + '\\';

        const SharePath::Resolution r = SharePath::resolve(root, path);
        QCOMPARE(int(r.verdict), verdict);
        const QString real = QFileInfo(d.filePath(QStringLiteral("real"))).canonicalFilePath();
        if (r.verdict == SharePath::Verdict::Found) {
            QCOMPARE(r.localPath, local.isEmpty() ? real : real + QLatin1Char('/') + local);
            QCOMPARE(r.canonicalRoot, real);
        } else {
            QVERIFY(r.localPath.isEmpty());
        }
    }

    void aRootThatWasNeverSetNamesNoFolder_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("empty") << QString();
        QTest::newRow("placeholder") << QStringLiteral("Local_Shared_Folder_Path");
        QTest::newRow("relative") << QStringLiteral("private folder to share/");
    }
    void aRootThatWasNeverSetNamesNoFolder()
    {
        QFETCH(QString, root);
        // Even with the working folder holding a folder of that name.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(root.isEmpty() ? QStringLiteral("x") : root));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const SharePath::Resolution r = SharePath::resolve(root, "\\");
        QDir::setCurrent(before);
        QCOMPARE(r.verdict, SharePath::Verdict::Missing);
    }

    void filesResolveLikeFolders()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        QVERIFY(d.mkpath(QStringLiteral("share/music")));
        makeFile(d.filePath(QStringLiteral("share/music/song.mp3")), 3);
        makeFile(d.filePath(QStringLiteral("secret.txt")), 3);
        QVERIFY(QFile::link(d.filePath(QStringLiteral("secret.txt")), d.filePath(QStringLiteral("share/leak.txt"))));
        const QString root = d.filePath(QStringLiteral("share/"));
        using SharePath::Kind;
        using SharePath::Verdict;
        QCOMPARE(SharePath::resolve(root, "\\music\\song.mp3", Kind::File).verdict, Verdict::Found);
        QCOMPARE(SharePath::resolve(root, "\\music\\", Kind::File).verdict, Verdict::Missing);
        QCOMPARE(SharePath::resolve(root, "\\leak.txt", Kind::File).verdict, Verdict::Refused);
        QCOMPARE(SharePath::resolve(root, "\\..\\secret.txt", Kind::File).verdict, Verdict::Refused);
    }
};

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
