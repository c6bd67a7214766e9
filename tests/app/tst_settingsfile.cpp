/*
 * Checks that settings and download resume records, which share one orvane.ini, come through odd
 * encodings, unreadable files and failed writes. Each test starts in a new temporary folder, puts
 * a file, folder or pipe at the ini path, and lets SettingsStore, ResumeRecords or a whole Node
 * act on it. It then compares raw bytes, the folder listing or the reported error, because a save
 * has to keep sections it was not asked to change. The cases that need a pipe or a file size limit
 * are built on Linux only.
 */
#include "app/core/IniFile.h"
#include "app/core/Node.h"
#include "app/core/Settings.h"
#include "transfer/core/ResumeRecords.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

// What the program does with orvane.ini when it is odd, unreadable or cannot
// be written: nothing the user had is ever destroyed.
namespace {

// The tests write nothing to [other] through the program, so finding it again shows that a save
// carries foreign sections along. The CRLF ends matter, since the saved file is searched for this
// block byte for byte.
const QByteArray Records = "[resume_info]\r\n$$_000003E83F00000001a.mp3=\\music\\a.mp3\r\n[other]\r\nx=1\r\n";

// A file that cannot be opened gives the same empty bytes as an empty file, so the comparison in
// the caller is what fails.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Hidden and System bring leftovers such as dot files and pipes into the listing. Sorting by name
// puts orvane.ini ahead of orvane.ini.bad-..., which the checks by index rely on.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The white lines after the banner.
QStringList whiteLines(const EventLog &log)
{
    QStringList lines;
    // mid(1) drops the banner entry. The lines of one entry are joined, so the size of the result
    // counts log entries and not text lines.
    for (const EventLog::Entry &e : log.entries().mid(1))
        if (e.colour == LogColour::White)
            lines << e.lines.join(QLatin1Char('|'));
    return lines;
}

#ifdef Q_OS_LINUX
// Writes beyond `bytes` fail with "File too large" while it lives, as they
// would on a full disk.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, so anything else written while the object lives is
    // bound by it too; keep its scope small.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Passing the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
        // the write returns an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays as it was, so the destructor may
        // raise the soft limit again without special rights.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};
#endif

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString profile() const { return m_dir->path(); }
    QString iniPath() const { return m_dir->filePath(QStringLiteral("orvane.ini")); }

    // Takes a Node on the test's profile folder through create() and firstShown(), in that order;
    // the tests look for start-up messages in its log afterwards. The caller owns the node.
    std::unique_ptr<Node> startNode()
    {
        NodeConfig config;
        config.profileDir = profile();
        auto node = std::make_unique<Node>(config);
        node->create();
        node->firstShown();
        return node;
    }

private Q_SLOTS:
    // Runs before every test and every data row. Replacing the pointer deletes the former folder
    // with its content, so no row sees the files of another.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void filesFromOtherSystemsAreReadAndKept_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The letter ë tells the encodings apart: it is two bytes in UTF-8 and one 16-bit unit in
        // UTF-16, so a wrong decoding gives another name.
        const QByteArray plain = "[user_config]\r\nnick_name=Zoë\r\n" + Records;
        QByteArray crOnly = plain;
        crOnly.replace("\r\n", "\r");
        QStringEncoder little(QStringEncoder::Utf16LE);
        QStringEncoder big(QStringEncoder::Utf16BE);
        QTest::newRow("UTF-8 byte order mark") << "\xEF\xBB\xBF" + plain;
        QTest::newRow("CR line ends") << crOnly;
        QTest::newRow("LF line ends") << QByteArray(plain).replace("\r\n", "\n");
        // The encoder adds no byte order mark by default, so it is put in front by hand: FF FE for
        // little endian, FE FF for big endian.
        QTest::newRow("UTF-16 LE with its mark") << "\xFF\xFE" + QByteArray(little(QString::fromUtf8(plain)));
        QTest::newRow("UTF-16 BE with its mark") << "\xFE\xFF" + QByteArray(big(QString::fromUtf8(plain)));
    }
    void filesFromOtherSystemsAreReadAndKept()
    {
        QFETCH(QByteArray, file);
        QVERIFY(write(iniPath(), file));
        const SettingsStore store(iniPath());
        QVERIFY(store.setAsideUnreadable().isEmpty());
        Settings s = store.load_settings();
        QCOMPARE(s.nick_name, QStringLiteral("Zoë"));
        QVERIFY(store.save_settings(s));
        const QByteArray saved = readAll(iniPath());
        // Whatever form came in, the save writes one: no byte order mark, CRLF ends and the name
        // in the local 8-bit encoding.
        QVERIFY2(saved.startsWith("[user_config]\r\nnick_name=" + QStringLiteral("Zoë").toLocal8Bit() + "\r\n"),
                 saved.constData());
        QVERIFY2(saved.contains("\r\n" + Records), saved.constData());
        QCOMPARE(entriesOf(profile()), QStringList{QStringLiteral("orvane.ini")});
    }

    void unreadableFilesAreSetAsideBeforeAFreshOneIsWritten_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("over 16 MiB") << QStringLiteral("large");
        QTest::newRow("a folder") << QStringLiteral("folder");
#ifdef Q_OS_LINUX
        QTest::newRow("a pipe") << QStringLiteral("pipe");
#endif
    }
    void unreadableFilesAreSetAsideBeforeAFreshOneIsWritten()
    {
        QFETCH(QString, kind);
        // The filler alone is MaxFileSize bytes, so the sections in front of it push the file over
        // the limit.
        const QByteArray large = "[user_config]\r\nnick_name=big\r\n" + Records + QByteArray(IniFile::MaxFileSize, ';');
        if (kind == QLatin1String("large"))
            QVERIFY(write(iniPath(), large));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(iniPath() + QStringLiteral("/inside")));
#ifdef Q_OS_LINUX
        else
            QCOMPARE(::mkfifo(QFile::encodeName(iniPath()).constData(), 0600), 0);
#endif
        {
            // The node is closed and destroyed within this block, so the checks after it see the
            // final state of the folder.
            auto node = startNode();
            const QStringList white = whiteLines(node->log());
            QCOMPARE(white.size(), 1);
            QVERIFY2(white.constFirst().contains(QStringLiteral("orvane.ini cannot be read")), qPrintable(white.constFirst()));
            QVERIFY2(white.constFirst().contains(QStringLiteral("kept as ")), qPrintable(white.constFirst()));
            node->close();
        }
        const QStringList entries = entriesOf(profile()).filter(QStringLiteral("orvane.ini"));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0), QStringLiteral("orvane.ini"));
        QVERIFY(entries.at(1).startsWith(QLatin1String("orvane.ini.bad-")));
        const QString aside = m_dir->filePath(entries.at(1));
        // The pipe row has no content check: opening a pipe for reading blocks while nobody has it
        // open for writing.
        if (kind == QLatin1String("large"))
            QVERIFY(readAll(aside) == large);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QFileInfo(aside + QStringLiteral("/inside")).isDir());
        QVERIFY(readAll(iniPath()).startsWith("[user_config]\r\nnick_name=user-"));
    }

    void aFileThatCannotBeReadIsNeverWrittenOver()
    {
        // A folder cannot be read as a file whatever rights the test runs with. Nothing sets it
        // aside first here, so both writers meet it themselves and have to refuse.
        QVERIFY(QDir().mkpath(iniPath()));
        QString error;
        QVERIFY(!SettingsStore(iniPath()).save_settings(Settings{}, &error));
        QVERIFY2(error.contains(QStringLiteral("cannot be read")), qPrintable(error));
        ResumeRecords records(iniPath());
        QString reported;
        records.setFailureReport([&](const QString &text) { reported = text; });
        QVERIFY(!records.write(QStringLiteral("$$_000003E83F00000001b.mp3"), "\\b.mp3"));
        QVERIFY(reported.startsWith(QLatin1String("Download resume records not saved: ")));
        QVERIFY(QFileInfo(iniPath()).isDir());
    }

    // A batch of records is read back at once, reaches the file only when
    // it ends, and then leaves what was written there meanwhile.
    void aBatchOfRecordsIsWrittenOnceAndKeepsTheRest()
    {
        QVERIFY(write(iniPath(), Records));
        ResumeRecords records(iniPath());
        const QString first = QStringLiteral("Album/$$_000003E83F00000001c.mp3");
        const QString second = QStringLiteral("Album/CD1/$$_000003E83F00000001d.mp3");
        {
            const ResumeRecords::Batch batch(records);
            QVERIFY(records.write(first, "\\music\\Album\\c.mp3", QStringLiteral("127.0.1.3")));
            QVERIFY(records.write(second, "\\music\\Album\\CD1\\d.mp3"));
            records.remove(QStringLiteral("$$_000003E83F00000001a.mp3"));
            QCOMPARE(records.value(first), QByteArray("\\music\\Album\\c.mp3"));
            QCOMPARE(records.host(first), QStringLiteral("127.0.1.3"));
            QCOMPARE(records.keys(), QStringList({first, second}));
            QCOMPARE(readAll(iniPath()), Records);
            // Another writer of the file within the batch: the settings.
            QString error;
            // The file now differs from what it was when the batch began. The end of the batch has
            // to merge its records into this content, or the new [user_config] would be lost.
            QVERIFY2(SettingsStore(iniPath()).save_settings(Settings{}, &error), qPrintable(error));
        }
        const QByteArray after = readAll(iniPath());
        QVERIFY(after.contains("[user_config]\r\n"));
        QVERIFY(after.contains("[other]\r\nx=1\r\n"));
        QVERIFY(!after.contains("a.mp3"));
        // New objects read the file again, so these checks show what was stored and not what
        // `records` holds in memory.
        QCOMPARE(ResumeRecords(iniPath()).keys(), QStringList({first, second}));
        QCOMPARE(ResumeRecords(iniPath()).host(first), QStringLiteral("127.0.1.3"));
    }

#ifdef Q_OS_LINUX
    void aSaveThatCannotBeWrittenLeavesTheOldFileAndSaysSo()
    {
        const QByteArray before = "[user_config]\r\nnick_name=kept\r\n" + Records;
        QVERIFY(write(iniPath(), before));
        auto node = startNode();
        node->settings().nick_name = QStringLiteral("changed");
        {
            // Room for less than the new file: its write fails part-way.
            FileSizeLimit limit(before.size());
            QVERIFY(!node->saveSettings());
        }
        QCOMPARE(readAll(iniPath()), before);
        // No second entry means the failed save left no partial file with that name beside the old
        // one.
        QCOMPARE(entriesOf(profile()).filter(QStringLiteral("orvane.ini")), QStringList{QStringLiteral("orvane.ini")});
        const QStringList white = whiteLines(node->log());
        QCOMPARE(white.size(), 1);
        QVERIFY2(white.constFirst().contains(QStringLiteral("Settings not saved: ")) && white.constFirst().contains(iniPath()),
                 qPrintable(white.constFirst()));
        // With room again the same save goes through.
        QVERIFY(node->saveSettings());
        QVERIFY(readAll(iniPath()).contains("nick_name=changed\r\n"));
        QVERIFY(readAll(iniPath()).contains(Records));
    }
#endif
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
