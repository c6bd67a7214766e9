/*
 * Checks how a partial download is named and how size, owner and file name are read back from that
 * name, then which names from a peer may be used below the downloads folder. A name goes through
 * tempName and returns through sizeOf, ownerOf and fileNameOf; where it had to be shortened,
 * fileNameFor restores it from the remote path. The rest covers the text of a download request,
 * the making of folders, joining paths and finding a free name. Nothing here opens a connection,
 * and tests that touch the disk do so in temporary folders of their own, so they can run in any
 * order.
 */
#include "transfer/core/DownloadExchange.h"
#include "transfer/core/DownloadNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Qt Test pairs functions by name: x_data() fills a table, then x() runs once for each row. QFETCH
// has to name a column and its exact type.
class TestDownloadNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tempNameHoldsSizeOwnerAndName_data()
    {
        QTest::addColumn<qint32>("size");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The layout is "$$_", eight hex digits of size, ten characters of owner, then the name:
        // 1000 is 0x3E8, hence 000003E8. The fixed widths need no separators, as the name always
        // begins at character 21.
        QTest::newRow("1000 bytes") << 1000 << "3F0000BEEF" << "song.mp3" << "$$_000003E83F0000BEEFsong.mp3";
        QTest::newRow("empty file") << 0 << "3F0000BEEF" << "a" << "$$_000000003F0000BEEFa";
        QTest::newRow("largest size") << 0x7fffffff << "3F0000BEEF" << "b" << "$$_7FFFFFFF3F0000BEEFb";
        // An owner of twelve characters loses its last two, so that the name still begins at its
        // fixed place.
        QTest::newRow("long owner cut") << 255 << "3F0000BEEFXX" << "c d" << "$$_000000FF3F0000BEEFc d";
    }
    void tempNameHoldsSizeOwnerAndName()
    {
        QFETCH(qint32, size);
        QFETCH(QString, owner);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString temp = DownloadNames::tempName(size, owner, name);
        QCOMPARE(temp, expected);
        // and reads back
        QCOMPARE(DownloadNames::sizeOf(temp), size);
        QCOMPARE(DownloadNames::ownerOf(temp), owner.left(10));
        QCOMPARE(DownloadNames::fileNameOf(temp), name);
    }

    // Long names give partials within 255 bytes that keep the extension and
    // stay apart, and the whole name comes back from the remote path (with
    // the underscores that kept two files apart).
    void longNamesGivePartialsThatFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // four bytes, two UTF-16 units
        // The prefix takes 21 bytes, so 255 - 21 = 234 bytes are left for the name. This row fills
        // them exactly, and the next is one byte over.
        QTest::newRow("234 bytes fit as they are") << QString(230, QLatin1Char('a')) + ".mp3" << ".mp3";
        QTest::newRow("235 bytes") << QString(231, QLatin1Char('a')) + ".mp3" << ".mp3";
        // A name that is itself 255 bytes long can be stored as a finished file, but its partial
        // would need 276.
        QTest::newRow("255 bytes") << QString(251, QLatin1Char('a')) + ".mp3" << ".mp3";
        QTest::newRow("with an underscore in front") << "_" + QString(250, QLatin1Char('a')) + ".mp3" << ".mp3";
        // The limit counts bytes, not letters: 125 letters of two bytes and five for ".flac" make
        // 255.
        QTest::newRow("two-byte letters") << QString(125, QChar(0xe9)) + ".flac" << ".flac";
        QTest::newRow("four-byte characters") << emoji.repeated(62) + ".ogg" << ".ogg";
        // The extension is given up here, so the shortened name is expected to end with its hash.
        QTest::newRow("an extension too long to keep") << QString(200, QLatin1Char('a')) + "." + QString(40, 'e') << "";
    }
    void longNamesGivePartialsThatFit()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        const QString temp = DownloadNames::tempName(5000, QStringLiteral("3F0000BEEF"), name);
        QVERIFY2(temp.toUtf8().size() <= 255, qPrintable(QString::number(temp.toUtf8().size())));
        QVERIFY(DownloadNames::isTempName(temp));
        QCOMPARE(DownloadNames::sizeOf(temp), 5000);
        QCOMPARE(DownloadNames::ownerOf(temp), QStringLiteral("3F0000BEEF"));
        // A character cut in two would come back from UTF-8 as a replacement character, and the
        // two strings would differ.
        QVERIFY(QString::fromUtf8(temp.toUtf8()) == temp); // no half character
        // A name that fits is stored whole. A longer one ends in "~", eight lowercase hex digits
        // and its extension, and can no longer be read back from the partial alone.
        if (name.toUtf8().size() <= 234)
            QCOMPARE(DownloadNames::fileNameOf(temp), name);
        else
            QVERIFY2(QRegularExpression("~[0-9a-f]{8}" + QRegularExpression::escape(extension) + "$").match(temp).hasMatch(),
                     qPrintable(temp.right(20)));
        // The same name gives the same partial; one letter more, another.
        QCOMPARE(DownloadNames::tempName(5000, QStringLiteral("3F0000BEEF"), name), temp);
        // The other name has as many UTF-16 units and differs only in the first, so neither the
        // length nor the ending tells the two apart.
        QVERIFY(DownloadNames::tempName(5000, QStringLiteral("3F0000BEEF"), "b" + name.mid(1)) != temp);
        // A partial of this name, found at start, is shown and finished under it.
        QString plain = name;
        // The remote path carries the name without the underscores added locally, so they are
        // taken off here; fileNameFor has to put them back.
        while (plain.startsWith(QLatin1Char('_')))
            plain.remove(0, 1);
        QCOMPARE(DownloadNames::fileNameFor(temp, "\\music\\" + plain), name);
        // A "*" at the end of the remote path is not part of the file name and must not appear in
        // the result.
        QCOMPARE(DownloadNames::fileNameFor(temp, "\\private\\" + plain + "*"), name);
        // The partial file can be made.
        QTemporaryDir dir;
        QFile file(dir.filePath(temp));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    void sizeOfNonHexIsZero()
    {
        // One bad digit spoils the whole number; the valid digits in front are not used. An empty
        // file gives 0 as well, so 0 alone does not tell the two cases apart.
        QCOMPARE(DownloadNames::sizeOf(QStringLiteral("$$_0000ZZZZ3F0000BEEFa")), 0);
    }

    void requestIsByteExact()
    {
        QCOMPARE(DownloadExchange::request("3F12345678", "\\music\\a b.mp3", 600),
                 QByteArray("<3F12345678><DWL><F>\\music\\a b.mp3</F><Z>600</Z>"));
        // The path goes out as it was given, blanks, missing backslash and closing "*" included,
        // and a zero is written rather than left out.
        QCOMPARE(DownloadExchange::request("3F12345678", "x.txt*", 0),
                 QByteArray("<3F12345678><DWL><F>x.txt*</F><Z>0</Z>"));
    }

    void namesFromPeersStayInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "song.mp3" << true;
        // Two dots within a name are harmless; only a name that is ".." as a whole is refused.
        QTest::newRow("blanks and dots") << "my file..txt" << true;
        QTest::newRow("slash") << "../x" << false;
        // The backslash is refused on every platform, even where it would be an ordinary character
        // in a file name.
        QTest::newRow("backslash") << "..\\x" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("line break") << "a\r\nb" << false;
    }
    void namesFromPeersStayInTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(DownloadNames::isSafeFileName(name), safe);
    }

    // A folder download's names: its folders, "/", and the plain name. The
    // partial lies beside the file and reads back like a plain one.
    void relativeNamesKeepTheirFolders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("remotePath");
        QTest::addColumn<QString>("expected");
        // The prefix goes in front of the last piece, not the whole name. The local name uses "/"
        // where the remote path has backslashes.
        QTest::newRow("one folder") << "Album/01.flac" << "\\music\\Album\\01.flac"
                                    << "Album/$$_000003E83F0000BEEF01.flac";
        QTest::newRow("three levels") << "Album/CD1/x/cover.jpg" << "\\Album\\CD1\\x\\cover.jpg"
                                      << "Album/CD1/x/$$_000003E83F0000BEEFcover.jpg";
        QTest::newRow("blanks and letters") << QString::fromUtf8("Für Elise/Ä b ç.ogg")
                                            << QString::fromUtf8("\\Für Elise\\Ä b ç.ogg")
                                            << QString::fromUtf8("Für Elise/$$_000003E83F0000BEEFÄ b ç.ogg");
        // The local name has two underscores that the remote path lacks, and fileNameFor must
        // still return it with both.
        QTest::newRow("underscores kept apart") << "Album/__a.txt" << "\\Album\\a.txt"
                                                << "Album/$$_000003E83F0000BEEF__a.txt";
        QTest::newRow("plain, as before") << "a.txt" << "\\a.txt" << "$$_000003E83F0000BEEFa.txt";
    }
    void relativeNamesKeepTheirFolders()
    {
        QFETCH(QString, name);
        QFETCH(QString, remotePath);
        QFETCH(QString, expected);
        const QString temp = DownloadNames::tempName(1000, QStringLiteral("3F0000BEEF"), name);
        QCOMPARE(temp, expected);
        QVERIFY(DownloadNames::isTempName(temp));
        QCOMPARE(DownloadNames::sizeOf(temp), 1000);
        QCOMPARE(DownloadNames::ownerOf(temp), QStringLiteral("3F0000BEEF"));
        QCOMPARE(DownloadNames::fileNameOf(temp), name);
        QCOMPARE(DownloadNames::fileNameFor(temp, remotePath), name);
        QCOMPARE(DownloadNames::folderOf(temp), DownloadNames::folderOf(name));
        QVERIFY(DownloadNames::isSafeRelativeName(temp));
        // A long name is shortened in its last piece only, the folders kept.
        const QString longName = DownloadNames::inFolder(DownloadNames::folderOf(name), QString(300, QLatin1Char('n')) + ".bin");
        const QString longTemp = DownloadNames::tempName(1000, QStringLiteral("3F0000BEEF"), longName);
        QCOMPARE(DownloadNames::folderOf(longTemp), DownloadNames::folderOf(name));
        // The limit is checked on the last piece alone, since file systems apply it to each piece
        // of a path separately.
        QVERIFY(DownloadNames::leafOf(longTemp).toUtf8().size() <= 255);
        // The remote path names another folder, "x", on purpose: the folders of the result come
        // from the partial's own name, and only the last piece is restored from the remote path.
        QCOMPARE(DownloadNames::fileNameFor(longTemp, "\\x\\" + DownloadNames::leafOf(longName)), longName);
    }

    // What a peer's names may become below the downloads folder.
    void relativeNamesStayBelowTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "a.txt" << true;
        QTest::newRow("folders") << "Album/CD1/01.flac" << true;
        // Each piece is judged by itself, so ".." is refused in the middle even though
        // "Album/../x" would end up inside the folder.
        QTest::newRow("dot dot piece") << "Album/../x" << false;
        QTest::newRow("leading dot dot") << "../x" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("empty piece") << "Album//x" << false;
        QTest::newRow("trailing slash") << "Album/" << false;
        QTest::newRow("dot piece") << "Album/./x" << false;
        QTest::newRow("backslash in a piece") << "Album/..\\x" << false;
        QTest::newRow("line break in a folder") << "Al\nbum/x" << false;
#ifdef Q_OS_WIN
        // Elsewhere "C:" is an ordinary folder name, so the row holds only on Windows.
        QTest::newRow("drive letter") << "C:/x" << false;
#endif
        // The depth counts folders and not the file: MaxFolderDepth times "d/" and then "x" is
        // exactly at the limit.
        QTest::newRow("deepest allowed") << QStringLiteral("d/").repeated(DownloadNames::MaxFolderDepth) + "x" << true;
        QTest::newRow("one folder too deep") << QStringLiteral("d/").repeated(DownloadNames::MaxFolderDepth + 1) + "x"
                                             << false;
        // Two bytes over the limit with a single folder, so the depth is not what refuses it.
        QTest::newRow("too long") << QString(DownloadNames::MaxRelativeBytes, QLatin1Char('a')) + "/x" << false;
    }
    void relativeNamesStayBelowTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(DownloadNames::isSafeRelativeName(name), safe);
    }

    // Folders are made piece by piece, and none of them may be a link or a file.
    void makeFolderRefusesLinksAndFiles()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString base = dir.path() + QLatin1Char('/');
        QVERIFY(DownloadNames::makeFolder(base, QStringLiteral("Album/CD1/empty")));
        QVERIFY(QFileInfo(base + QStringLiteral("Album/CD1/empty")).isDir());
        QVERIFY(DownloadNames::makeFolder(base, QStringLiteral("Album/CD1"))); // there already
        // An empty folder name means the base itself; there is nothing to make, and that counts as
        // success.
        QVERIFY(DownloadNames::makeFolder(base, QString()));

        QVERIFY(QFile::link(outside.path(), base + QStringLiteral("Linked")));
        QString why;
        QVERIFY(!DownloadNames::makeFolder(base, QStringLiteral("Linked/sub"), &why));
        QVERIFY2(why.contains(QStringLiteral("is a link")), qPrintable(why));
        // Here the link is the last piece. A folder does answer at that path, but reaching it
        // through a link is refused all the same.
        QVERIFY(!DownloadNames::makeFolder(base, QStringLiteral("Linked"), &why));
        // The return value alone would not show whether "sub" had been made behind the link, so
        // the target is looked at too.
        QVERIFY(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

        // This link lies below two real folders, which shows that the check goes on past the first
        // piece.
        QVERIFY(QFile::link(outside.path(), base + QStringLiteral("Album/CD1/deeper")));
        QVERIFY(!DownloadNames::makeFolder(base, QStringLiteral("Album/CD1/deeper/x"), &why));
        QVERIFY(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

        QFile file(base + QStringLiteral("Plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!DownloadNames::makeFolder(base, QStringLiteral("Plain/x"), &why));
        QVERIFY2(why.contains(QStringLiteral("is a file")), qPrintable(why));
        // The reason is optional: without the third argument the refusal works the same.
        QVERIFY(!DownloadNames::makeFolder(base, QStringLiteral("../escape")));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/../escape")));
    }

    void localPathCollapsesTheSeamOnly_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one separator") << "/home/a/dl/" << "/home/a/dl/x";
        QTest::newRow("doubled") << "/home/a/dl//" << "/home/a/dl/x";
        QTest::newRow("none") << "/home/a/dl" << "/home/a/dl/x";
        // The root is nothing but a separator and has to keep it, or the result would be the
        // relative "x".
        QTest::newRow("root") << "/" << "/x";
        // Unescaped, the folder is D: with two backslashes. They become one, and the kind of
        // separator stays as it was.
        QTest::newRow("drive root, doubled") << "D:\\\\" << "D:\\x";
        // The double backslash in front marks a network path and must survive, so only separators
        // at the end of the folder may be collapsed.
        QTest::newRow("network folder") << "\\\\server\\share\\" << "\\\\server\\share\\x";
    }
    void localPathCollapsesTheSeamOnly()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(DownloadNames::localPath(folder, QStringLiteral("x")), expected);
    }

    void freeNameAddsUnderscores()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        QCOMPARE(DownloadNames::freeName(folder, QStringLiteral("a.txt")), QStringLiteral("a.txt"));
        // With "a.txt" and "_a.txt" both taken, one underscore is not enough, and the search has
        // to go on to "__a.txt".
        for (const char *taken : {"a.txt", "_a.txt"}) {
            QFile f(folder + QLatin1String(taken));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(DownloadNames::freeName(folder, QStringLiteral("a.txt")), QStringLiteral("__a.txt"));
        // a dangling link is taken too: a rename would replace it
        QVERIFY(QFile::link(folder + QStringLiteral("nowhere"), folder + QStringLiteral("b.txt")));
        // QFile::exists follows links and says no to one whose target is missing, so a test for
        // existence alone would have called "b.txt" free.
        QCOMPARE(DownloadNames::freeName(folder, QStringLiteral("b.txt")), QStringLiteral("_b.txt"));
    }
};

QTEST_GUILESS_MAIN(TestDownloadNames)
#include "tst_downloadnames.moc"
