/*
 * Checks that settings survive a save and a load, that bad input falls back to defaults, and that
 * the folder pickers fill in the settings they should. SettingsStore reads and writes one ini
 * file, and most tests write raw bytes to it, load them, and compare both the Settings fields and
 * the saved text. All tests share one temporary folder, so init() removes the ini file before each
 * of them. The pickers get their answers from ScriptedPrompts, with no window involved.
 */
#include "app/core/FolderPickers.h"
#include "app/core/IniFile.h"
#include "app/core/Settings.h"
#include "testbed/ScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace {

// The keys of the [user_config] section in the order they are saved. The tests compare the whole
// list, so a key that is added, dropped or moved in the saving code has to change here as well.
const QList<QByteArray> SaveOrder = {
    "nick_name", "shared_folder", "downloads_folder", "name", "country", "lang", "e_mail", "h_page",
    "interests", "uzer_mess", "minimize", "save_log", "save_chat", "fw__access", "private", "passw",
    "fav", "board_msg", "max_bbc", "max_up", "board", "brlog", "acc1", "acc2", "encryption", "ask_router",
    "notify", "language", "window", "download_limit", "upload_limit", "downloads_at_once"};

// A file that cannot be opened gives empty bytes, which then fail the comparison in the test.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is truncated and the bytes go in unchanged, so a test decides about line ends and
// embedded NULs itself.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The mask keeps the twelve mode bits, so the result can be compared with an octal number such as
// 0600.
int modeOf(const QString &path)
{
    return int(std::filesystem::status(path.toStdString()).permissions() & std::filesystem::perms::all);
}

// Lists the keys of [user_config] as they stand in the text, duplicates included, without using
// the ini parser that the tests are checking.
QList<QByteArray> keysOfUserConfig(const QByteArray &text)
{
    QList<QByteArray> keys;
    bool inside = false;
    for (const QByteArray &line : text.split('\n')) {
        // The split is at the line feed, so trimming also takes off the carriage return of a CRLF
        // line.
        const QByteArray l = line.trimmed();
        if (l.startsWith('[')) {
            // Any other section heading ends the section, so keys of [resume_info] are not
            // counted.
            inside = l == "[user_config]";
            continue;
        }
        // The key ends at the first equals sign: "passw=Secret=Pass" gives "passw".
        if (inside && l.contains('='))
            keys << l.left(l.indexOf('='));
    }
    return keys;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString iniPath() const { return m_dir.filePath(QStringLiteral("orvane.ini")); }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so no row sees the file of
    // the one before.
    void init() { QFile::remove(iniPath()); }

    void firstStartTakesDefaultsAndSavesEveryKeyInOrder()
    {
        const SettingsStore store(iniPath());
        const Settings s = store.load_settings();
        QVERIFY(s.nick_name.startsWith(QLatin1String("user-")));
        // The five characters of "user-" are skipped; what follows is a number below 4000.
        QVERIFY(s.nick_name.mid(5).toInt() < 4000);
        QVERIFY(s.downloads_folder.isEmpty());
        QVERIFY(s.first_run);
        QCOMPARE(s.shared_folder, QStringLiteral("Local_Shared_Folder_Path"));
        QVERIFY(s.save_chat);
        QVERIFY(!s.minimize);
        QCOMPARE(s.max_bbc, 10);
        QCOMPARE(s.max_up, 4);
        QCOMPARE(s.download_limit, 0);
        QCOMPARE(s.upload_limit, 0);
        QCOMPARE(s.downloads_at_once, 4);
        QVERIFY(s.passw.startsWith(QLatin1String(SettingsStore::PasswordPrefix)));
        // Loading alone must not create the file; the save below does that.
        QVERIFY(!QFile::exists(iniPath()));

        QVERIFY(store.save_settings(s));
        const QByteArray text = readAll(iniPath());
        QVERIFY(text.startsWith("[user_config]\r\n"));
        // Every key is written, including those still at their defaults.
        QCOMPARE(keysOfUserConfig(text), SaveOrder);
        QVERIFY(text.contains("\r\nsave_chat=1\r\n"));
        QVERIFY(text.contains("\r\nminimize=0\r\n"));
        // The router is asked unless the user says no.
        QVERIFY(s.ask_router);
        QVERIFY(text.contains("\r\nask_router=1\r\n"));
        QCOMPARE(modeOf(iniPath()), 0600);
        // The drawn defaults reach the file and are stable from then on.
        const Settings again = store.load_settings();
        QCOMPARE(again.nick_name, s.nick_name);
        QCOMPARE(again.passw, s.passw);
    }

    void valuesRoundTripAndOtherSectionsAreKept()
    {
        // The foreign section stands first and has numbered keys of its own. The save must leave
        // it as it is, in its place, and change only [user_config].
        write(iniPath(), "[resume_info]\r\n1=3F00000001|song.mp3\r\n2=x\r\n[user_config]\r\nnick_name=old\r\n");
        const SettingsStore store(iniPath());
        Settings s = store.load_settings();
        QCOMPARE(s.nick_name, QStringLiteral("old"));
        s.nick_name = QStringLiteral("Zoë Ünal");
        // The equals sign in the value checks that a line is divided at the first one and the rest
        // is kept.
        s.passw = QStringLiteral("Secret=Pass");
        s.minimize = true;
        s.max_up = 7;
        s.fav = QStringLiteral("3F000000013F00000002");
        s.download_limit = 2048;
        s.upload_limit = 100000;
        // Zero is a valid value here and must come back as 0, not as the default 4.
        s.downloads_at_once = 0;
        // A file left readable by others is closed up by the next save.
        QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QVERIFY(store.save_settings(s));
        const QByteArray text = readAll(iniPath());
        QVERIFY(text.startsWith("[resume_info]\r\n1=3F00000001|song.mp3\r\n2=x\r\n[user_config]\r\n"));
        const Settings back = store.load_settings();
        QCOMPARE(back.nick_name, s.nick_name);
        QCOMPARE(back.passw, s.passw);
        QVERIFY(back.minimize);
        QCOMPARE(back.max_up, 7);
        QCOMPARE(back.fav, s.fav);
        QCOMPARE(back.download_limit, 2048);
        QCOMPARE(back.upload_limit, 100000);
        QCOMPARE(back.downloads_at_once, 0);
        QCOMPARE(modeOf(iniPath()), 0600);
    }

    void unreadableValuesTakeTheirDefaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        // None of the four values is a number, the empty one included, so each field takes its own
        // default: 4, 10, on and off.
        QTest::newRow("not numbers") << QByteArray("[user_config]\nmax_up=lots\nmax_bbc=\nsave_chat=yes\nminimize=x1\n");
        // The two fields accept 0 to 255. 300 must give the default 4, not the 44 that cutting it
        // to 8 bits would leave, and -1 must not turn into 255.
        QTest::newRow("out of 8 bits") << QByteArray("[user_config]\r\nmax_up=300\r\nmax_bbc=-1\r\n");
        QTest::newRow("negative limits") << QByteArray("[user_config]\r\ndownload_limit=-5\r\nupload_limit=-1\r\n"
                                                       "downloads_at_once=-2\r\n");
        // 99999999999 is above 2147483647, the largest int, and "1e3" is not written as an
        // integer.
        QTest::newRow("limits past int") << QByteArray("[user_config]\r\ndownload_limit=99999999999\r\n"
                                                       "upload_limit=1e3\r\ndownloads_at_once=four\r\n");
        QTest::newRow("lines without =") << QByteArray("[user_config]\r\ngarbage line\r\n=\r\n==\r\n");
        // The literal's own length, embedded NULs included, and not one byte past it.
        QTest::newRow("binary junk") << QByteArrayLiteral("\x00\x01\xff[\x7f]\n\x00=\x00\n[user_config\n");
        // Keys above any section heading belong to no section, so neither the name nor the 9 is
        // taken.
        QTest::newRow("missing section") << QByteArray("nick_name=ghost\r\nmax_up=9\r\n");
        // The test expects a drawn "user-" name for this row too, so a nickname of 100000 bytes is
        // not accepted.
        QTest::newRow("huge value") << (QByteArray("[user_config]\r\nnick_name=") + QByteArray(100000, 'n') + "\r\nmax_up=x\r\n");
        QTest::newRow("empty file") << QByteArray();
    }
    void unreadableValuesTakeTheirDefaults()
    {
        QFETCH(QByteArray, file);
        write(iniPath(), file);
        const SettingsStore store(iniPath());
        const Settings s = store.load_settings();
        // The same expectations hold for every row, so a new row must leave all these fields at
        // their defaults.
        QCOMPARE(s.max_up, 4);
        QCOMPARE(s.max_bbc, 10);
        QCOMPARE(s.download_limit, 0);
        QCOMPARE(s.upload_limit, 0);
        QCOMPARE(s.downloads_at_once, 4);
        QVERIFY(s.save_chat);
        QVERIFY(!s.minimize);
        QVERIFY(s.nick_name.startsWith(QLatin1String("user-")));
        // The next save writes a clean section.
        QVERIFY(store.save_settings(s));
        // Stray lines from the damaged file must not end up as additional keys in the saved
        // section.
        QCOMPARE(keysOfUserConfig(readAll(iniPath())), SaveOrder);
        QCOMPARE(store.load_settings().max_up, 4);
    }

    void booleansReadAsNonZeroIntegers()
    {
        // Any number but zero means true, so 2 and -1 do, and the spaces around the 1 are ignored.
        // The zeros for save_chat and ask_router matter because both are on by default.
        write(iniPath(), "[user_config]\nminimize=2\nsave_chat=0\nbrlog=-1\nboard= 1 \nask_router=0\n");
        const Settings s = SettingsStore(iniPath()).load_settings();
        QVERIFY(!s.ask_router);
        QVERIFY(s.minimize);
        QVERIFY(!s.save_chat);
        QVERIFY(s.brlog);
        QVERIFY(s.board);
    }

    void unreadableFileLoadsDefaults()
    {
        // A folder in the place of the ini file cannot be opened for reading, not even by root,
        // which a file without permissions could be.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.ini")));
        const Settings s = SettingsStore(m_dir.filePath(QStringLiteral("folder.ini"))).load_settings();
        QCOMPARE(s.max_up, 4);
    }

    void favouritesAddOnceAndRemoveTheFirstCopy()
    {
        Settings s;
        s.addFavourite(QStringLiteral("3F00000001"));
        s.addFavourite(QStringLiteral("3F00000001"));
        QCOMPARE(s.fav, QStringLiteral("3F00000001"));
        // The favourites are ids of ten characters joined without a separator. This is three of
        // them, the first and the last being equal.
        s.fav = QStringLiteral("3F000000013F000000023F00000001");
        s.removeFavourite(QStringLiteral("3F00000001"));
        QCOMPARE(s.fav, QStringLiteral("3F000000023F00000001"));
        // The second copy is still there, so the id remains a favourite after one removal.
        QVERIFY(s.isFavourite(QStringLiteral("3F00000001")));
        // An empty string is contained in every string, so a plain search of the text would
        // wrongly find it.
        QVERIFY(!s.isFavourite(QString()));
    }

    void pickingASharedFolderMakesTheDownloadsFolderOnce()
    {
        QTemporaryDir root;
        ScriptedPrompts prompts;
        Settings s;
        prompts.folderAnswers = {root.path()};
        QVERIFY(FolderPickers::pick_shared_folder(s, prompts));
        // The chosen path is stored with a slash at its end, so that names can be appended to it
        // directly.
        QCOMPARE(s.shared_folder, root.path() + QStringLiteral("/"));
        QCOMPARE(s.downloads_folder, root.path() + QStringLiteral("/@_Downloads/"));
        QVERIFY(QDir(root.filePath(QStringLiteral("@_Downloads"))).exists());
        // One prompt was shown: the downloads folder is derived from the shared one and not asked
        // for.
        QCOMPARE(prompts.promptsSeen, QStringList{QStringLiteral("Please, select a folder to share")});

        // It exists now: creation fails and the downloads folder stays empty.
        Settings fresh;
        prompts.folderAnswers = {root.path()};
        // The pick itself still succeeds, although the downloads folder could not be made.
        QVERIFY(FolderPickers::pick_shared_folder(fresh, prompts));
        QVERIFY(fresh.downloads_folder.isEmpty());

        // A cancelled chooser changes nothing.
        prompts.folderAnswers = {QString()};
        QVERIFY(!FolderPickers::pick_downloads_folder(fresh, prompts));
        QVERIFY(fresh.downloads_folder.isEmpty());
    }

    void rootFoldersKeepOneOrTwoSeparators()
    {
        ScriptedPrompts prompts;
        Settings s;
        s.downloads_folder = QStringLiteral("set");
        // One answer for each of the two pickers below.
        prompts.folderAnswers = {QStringLiteral("/"), QStringLiteral("/")};
        FolderPickers::pick_shared_folder(s, prompts);
        FolderPickers::pick_downloads_folder(s, prompts);
        // The shared folder's picker adds no second slash to a path that already ends in one,
        // while the downloads picker does, which gives "//". The test holds both to this
        // difference.
        QCOMPARE(s.shared_folder, QStringLiteral("/"));
        QCOMPARE(s.downloads_folder, QStringLiteral("//"));
    }

    void iniTextKeepsOrderAndFirstDuplicate()
    {
        const IniFile ini = IniFile::parse("[A]\r\nk=1\r\nK=2\r\n[b]\nx = y z \n");
        // Sections and keys are found without regard to case, so "K=2" is a duplicate of "k=1" and
        // the first value stays.
        QCOMPARE(ini.value("a", "k"), QByteArray("1"));
        QCOMPARE(ini.value("B", "X"), QByteArray("y z"));
        // Writing drops the duplicate and the spaces around the equals sign and the value, keeps
        // the spelling of the names, and turns the bare line feeds of [b] into CRLF.
        QCOMPARE(ini.toText(), QByteArray("[A]\r\nk=1\r\n[b]\r\nx=y z\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
