/*
 * Starts the built orvane binary as a child process and judges it from outside: by its exit
 * status, its standard error, the ports it listens on and the files it leaves in its profile. Most
 * tests prepare a profile folder under one shared temporary directory, launch the program
 * offscreen, poll a port or a file until it is up, end it with SIGTERM and then read what it
 * saved. That order matters, because settings and logs are complete only after the process has
 * finished. The port offset is chosen once before the first test and is shared by the launched
 * copies and the probes that connect to them.
 */
#include "app/core/MachineId.h"
#include "app/core/WebPassword.h"
#include "net/core/Ports.h"
#include "net/core/TaggedText.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

// The real program, run as a user runs it, without a display.
class TestProgram : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and emptied only at the end, so a profile name used in one test must not
    // be used in another, or it would start with the files left there.
    QTemporaryDir m_dir;
    int m_offset = 0;

    // Writes a profile with both folders set. `extra` lands before [user_config] and must be made
    // of whole sections; `settings` lands at the end of that section and must be bare key lines
    // ending in \r\n, such as "save_log=1\r\n". The result is an empty string when the file cannot
    // be opened.
    QString makeProfile(const QString &name, const QByteArray &extra = {}, const QByteArray &settings = {})
    {
        const QString profile = m_dir.filePath(name);
        QDir(profile).mkpath(QStringLiteral("shared"));
        QDir(profile).mkpath(QStringLiteral("downloads"));
        QFile ini(profile + QStringLiteral("/orvane.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return {};
        ini.write(extra + "[user_config]\r\nnick_name=tester\r\nshared_folder=" + QFile::encodeName(profile)
                  + "/shared/\r\ndownloads_folder=" + QFile::encodeName(profile) + "/downloads/\r\n" + settings);
        // The QFile is closed, and so flushed, as the function returns, which means the settings
        // are on disk before a caller launches the program.
        return profile;
    }

    // Returns without waiting for the start, so callers wait for a port, a file or the end. The
    // caller owns the process, and QProcess kills a running child in its destructor, so a check
    // that fails early leaves no copy behind.
    std::unique_ptr<QProcess> launch(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(ORVANE_BINARY), args);
        return p;
    }

    // Makes one attempt of at most a second. A port that should open is polled with this; a port
    // that should stay closed is asked once, after another port of the same copy is known to be
    // open.
    bool listening(const QString &address, Port port)
    {
        RawPeer peer(QStringLiteral("127.0.0.1"));
        return peer.connectTo(address, portNumber(port, m_offset), 1000);
    }

    // A small file system of its own, or nothing when this machine does not
    // let the test mount one.
    struct Mount {
        QString path;
        bool mounted = false;
        // Mounting usually needs root. A failure is only recorded in `mounted`, so the test that
        // owns the object decides whether to skip.
        Mount(const QString &where, const QString &options)
            : path(where)
        {
            QDir().mkpath(where);
            mounted = QProcess::execute(QStringLiteral("mount"),
                                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                         QStringLiteral("tmpfs"), where})
                == 0;
        }
        ~Mount()
        {
            // The lazy unmount (-l) detaches the file system even while something still uses it,
            // so the folder is released before the temporary directory is removed.
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
        }
    };

    // A missing file and an empty one both give an empty array; where the difference matters, the
    // tests check existence separately.
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_offset = TestBed::findFreeOffset();
    }

    // The web page's password comes on standard input, never the command
    // line, and only its salted hash is kept, owner-only.
    void webPasswordIsReadFromStandardInputAndHashed()
    {
        const QString profile = m_dir.filePath(QStringLiteral("webpassword"));
        // Runs the program once with `typed` as its whole standard input. Closing the write
        // channel gives it an end of file, so it cannot wait for more.
        const auto set = [&](const QByteArray &typed) {
            QProcess p;
            p.start(QStringLiteral(ORVANE_BINARY), {"--profile", profile, "--web-password"});
            p.write(typed);
            p.closeWriteChannel();
            p.waitForFinished(20000);
            return p.exitCode();
        };
        // A refused password comes first, while no file exists yet, so the missing file proves
        // that the refusal wrote nothing.
        QCOMPARE(set("short\n"), 2);
        QVERIFY(!QFile::exists(profile + QStringLiteral("/web-password")));
        QCOMPARE(set("hunter2 is long\n"), 0);
        const QFileInfo file(profile + QStringLiteral("/web-password"));
        // Qt reports the owner's rights twice on Unix, as Owner and as User when the caller owns
        // the file, so both pairs are masked out. Any bit left over would be a right for group or
        // others, or an execute bit.
        QCOMPARE(file.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        const QByteArray kept = fileBytes(file.filePath());
        QVERIFY(!kept.contains("hunter2"));
        QVERIFY(WebPassword::matches(kept, QStringLiteral("hunter2 is long")));
        // The same words with a line break must not match, which shows that the end of the typed
        // line is not part of the password.
        QVERIFY(!WebPassword::matches(kept, QStringLiteral("hunter2 is long\n")));
        // An empty line removes the password: the status is 0 and the file is gone.
        QCOMPARE(set("\n"), 0);
        QVERIFY(!QFile::exists(file.filePath()));
    }

    void badOptionsExitWithTwoAndWriteNothing()
    {
        const QString profile = m_dir.filePath(QStringLiteral("never"));
        // The good --profile stands before the bad option in both lines. A program that acted on
        // its options while reading them would have created the folder by then, and the last check
        // would find it.
        for (const QStringList &args : {QStringList{"--profile", profile, "--port-offset", "x"},
                                        QStringList{"--profile", profile, "--nonsense"}}) {
            auto p = launch(args);
            QVERIFY(p->waitForFinished(20000));
            QCOMPARE(p->exitCode(), 2);
            QVERIFY(p->readAllStandardError().startsWith("orvane: "));
        }
        QVERIFY(!QFile::exists(profile));
    }

    void withoutADisplayTheWindowedProgramSaysSo()
    {
        const QString profile = m_dir.filePath(QStringLiteral("nodisplay"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since an inherited "offscreen" would let the window open
        // without a display. For the same reason this test does not use launch(), which sets it.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANE_BINARY), {"--profile", profile});
        QVERIFY(p.waitForFinished(20000));
        // Qt aborts the process when it cannot load a platform plugin, and that would count as a
        // crash. A normal exit shows that the program noticed first and ended by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardError(),
                 QByteArray("orvane: there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                            "Run it in a desktop session, or run a copy without a window: orvane --headless\n"));
        QVERIFY(!QFile::exists(profile));
    }

    void runsListensAndEndsCleanlyOnSigterm()
    {
        // A resume record whose partial file is there: it must survive.
        const QByteArray partial = "$$_000003E83F00000001song.mp3";
        const QString profile = makeProfile(QStringLiteral("D"), "[resume_info]\r\n" + partial + "=\\music\\song.mp3\r\n");
        QFile part(profile + QStringLiteral("/downloads/") + QString::fromLatin1(partial));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.close();
        const QString offset = QString::number(m_offset);
        auto first = launch({"--profile", profile, "--address", "127.0.1.2", "--port-offset", offset, "--start"});
        QVERIFY(first->waitForStarted());
        // Control is polled while the copy starts. The other five ports are asked once, without
        // waiting, so the test counts on them being open as soon as Control answers.
        QTRY_VERIFY_WITH_TIMEOUT(listening(QStringLiteral("127.0.1.2"), Port::Control), 20000);
        for (Port port : {Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing})
            QVERIFY(listening(QStringLiteral("127.0.1.2"), port));

        // A second copy on the same profile says so and ends; the first runs on.
        auto second = launch({"--profile", profile, "--address", "127.0.1.2", "--port-offset", offset});
        QVERIFY(second->waitForFinished(20000));
        // A profile already in use gives status 1, whereas bad options and a missing display give
        // 2.
        QCOMPARE(second->exitCode(), 1);
        QVERIFY(second->readAllStandardError().contains(
            "Orvane is already runing, You can run only one instance of this program "));
        QCOMPARE(first->state(), QProcess::Running);

        // A copy on another profile runs; as a private copy it keeps 717 and 722 closed.
        const QString other = makeProfile(QStringLiteral("E"));
        // Both copies use the same port offset; they can listen side by side because their
        // loopback addresses differ.
        auto third = launch({"--profile", other, "--address", "127.0.0.2", "--port-offset", offset, "--start"});
        QTRY_VERIFY_WITH_TIMEOUT(listening(QStringLiteral("127.0.0.2"), Port::Control), 20000);
        QVERIFY(listening(QStringLiteral("127.0.0.2"), Port::Listing));
        // The closed ports are asked after Control and Listing have answered, so a copy that is
        // still starting cannot pass for one that keeps them closed.
        QVERIFY(!listening(QStringLiteral("127.0.0.2"), Port::Link));
        QVERIFY(!listening(QStringLiteral("127.0.0.2"), Port::LinkTransfer));

        for (QProcess *p : {first.get(), third.get()}) {
            p->terminate();
            QVERIFY(p->waitForFinished(20000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        QVERIFY(!listening(QStringLiteral("127.0.1.2"), Port::Control));

        const QString iniPath = profile + QStringLiteral("/orvane.ini");
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        // The foreign section must still stand first with its record unchanged, followed by
        // [user_config]. The comparison stops at "shared_folder=" because the path after it
        // differs in each run.
        QVERIFY2(text.startsWith("[resume_info]\r\n" + partial + "=\\music\\song.mp3\r\n[user_config]\r\nnick_name=tester\r\nshared_folder="),
                 text.constData());
        QList<QByteArray> keys;
        // Takes the text from [user_config] to the end, drops the heading with mid(1) and cuts
        // each line at its first '=', so "nick_name=tester\r" gives "nick_name". The order is
        // compared too: a setting that is added or moved has to be changed in the list below.
        for (const QByteArray &line : text.mid(text.indexOf("[user_config]")).split('\n').mid(1))
            if (line.contains('='))
                keys << line.left(line.indexOf('='));
        QCOMPARE(keys, (QList<QByteArray>{"nick_name", "shared_folder", "downloads_folder", "name", "country", "lang",
                                          "e_mail", "h_page", "interests", "uzer_mess", "minimize", "save_log",
                                          "save_chat", "fw__access", "private", "passw", "fav", "board_msg", "max_bbc",
                                          "max_up", "board", "brlog", "acc1", "acc2", "encryption", "ask_router",
                                          "notify", "language", "window", "download_limit", "upload_limit",
                                          "downloads_at_once"}));
        // perms::all is 0777, so the mask leaves the nine read, write and execute bits for the
        // comparison with octal 0600.
        const auto perms = std::filesystem::status(iniPath.toStdString()).permissions() & std::filesystem::perms::all;
        QCOMPARE(int(perms), 0600);
        QVERIFY(QFile::exists(profile + QStringLiteral("/Log.txt")));
        QVERIFY(QFile::exists(profile + QStringLiteral("/Chat.txt")));
    }

    void aSignalEndsAFirstRunWhoseFolderChooserIsOpen()
    {
        // No settings at all: Start opens the chooser of the shared folder.
        const QString profile = m_dir.filePath(QStringLiteral("first"));
        QVERIFY(QDir().mkpath(profile));
        auto p = launch({"--profile", profile, "--address", "127.0.1.2", "--port-offset", QString::number(m_offset),
                         "--start"});
        QVERIFY(p->waitForStarted());
        // Log.txt is made when the window first shows; Start comes right after.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(profile + QStringLiteral("/Log.txt")), 20000);
        // Nothing visible from outside tells that the chooser is open, so the test gives Start a
        // moment to get there.
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        p->terminate();
        // Three seconds instead of the usual twenty: an open dialog must not hold the signal back
        // until somebody closes it.
        QVERIFY(p->waitForFinished(3000));
        qInfo("ended %lld ms after the signal", clock.elapsed());
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(fileBytes(profile + QStringLiteral("/orvane.ini")).startsWith("[user_config]\r\nnick_name=user-"));
    }

    void aProfileThatCannotBeLockedIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("below a plain file") << QStringLiteral("file");
        QTest::newRow("read-only file system") << QStringLiteral("readonly");
    }
    void aProfileThatCannotBeLockedIsNamed()
    {
        QFETCH(QString, kind);
        QString profile;
        // Declared before the process, so it is destroyed after it: the program is gone before its
        // file system is unmounted. It stays null in the plain file case.
        std::unique_ptr<Mount> mount;
        if (kind == QLatin1String("file")) {
            const QString file = m_dir.filePath(QStringLiteral("plain"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A folder cannot be created below a plain file, whoever runs the test.
            profile = file + QStringLiteral("/profile");
        } else {
            // A read-only mount refuses writes from root as well. Permission bits would not, and
            // root is the user who can usually mount.
            mount = std::make_unique<Mount>(m_dir.filePath(QStringLiteral("ro")), QStringLiteral("size=64k,ro"));
            if (!mount->mounted)
                QSKIP("no file system can be mounted here");
            profile = mount->path;
        }
        auto p = launch({"--profile", profile, "--port-offset", QString::number(m_offset)});
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 1);
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(err.contains("Orvane cannot start: ") && err.contains(QFile::encodeName(profile)), err.constData());
        // A lock that cannot be made must not be reported as a lock held by another copy.
        QVERIFY(!err.contains("already runing"));
    }

    void aFullDiskKeepsTheSettingsFileWhole()
    {
        // 256k is 64 pages of 4096 bytes, which are soon filled. The mount point is also the
        // profile folder, so the mount has to come before makeProfile, whose files it would
        // otherwise hide.
        Mount disk(m_dir.filePath(QStringLiteral("full")), QStringLiteral("size=256k"));
        if (!disk.mounted)
            QSKIP("no file system can be mounted here");
        const QString profile = makeProfile(QStringLiteral("full"), "[resume_info]\r\nr=\\a\r\n[other]\r\nx=1\r\n");
        const QByteArray before = fileBytes(profile + QStringLiteral("/orvane.ini"));
        // Fill the disk up to its last page.
        QFile fill(profile + QStringLiteral("/fill"));
        // Without a buffer every write goes straight to the file system, so the loop sees the
        // first one that fails. A buffered write would still report success.
        QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'f');
        while (fill.write(page) == page.size()) {
        }
        fill.close();
        // Cutting 4096 bytes off gives one page back, which is the room the program has to start
        // and run.
        QVERIFY(fill.resize(fill.size() - 4096));

        auto p = launch({"--profile", profile, "--address", "127.0.1.2", "--port-offset", QString::number(m_offset),
                         "--start"});
        QTRY_VERIFY_WITH_TIMEOUT(listening(QStringLiteral("127.0.1.2"), Port::Control), 20000);
        p->terminate();
        QVERIFY(p->waitForFinished(20000));
        // A failed save does not change the exit status; it shows in the message on standard
        // error, and the old file must be the same byte for byte.
        QCOMPARE(p->exitCode(), 0);
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(err.contains("orvane: Settings not saved: "), err.constData());
        QCOMPARE(fileBytes(profile + QStringLiteral("/orvane.ini")), before);
    }

    void twoCopiesMeetThroughTheDirectory()
    {
        if (DirectoryProcess::binary().isEmpty())
            QSKIP("orvane-directory is not built");
        DirectoryProcess directory;
        // The directory comes first because both copies get its address on their command line.
        QVERIFY(directory.start(m_dir.filePath(QStringLiteral("dir.sqlite"))));
        const QString offset = QString::number(m_offset);
        const QString one = makeProfile(QStringLiteral("one"), {}, "save_log=1\r\n");
        const QString two = makeProfile(QStringLiteral("two"), {}, "save_log=1\r\n");
        auto first = launch({"--profile", one, "--address", "127.0.1.2", "--port-offset", offset, "--directory",
                             directory.baseUrl(), "--start"});
        QTRY_VERIFY_WITH_TIMEOUT(listening(QStringLiteral("127.0.1.2"), Port::Control), 20000);
        auto second = launch({"--profile", two, "--address", "127.0.1.3", "--port-offset", offset, "--directory",
                              directory.baseUrl(), "--start"});
        QTRY_VERIFY_WITH_TIMEOUT(listening(QStringLiteral("127.0.1.3"), Port::Control), 20000);

        // Each one's log, saved when it ends, tells that the other came on line.
        auto logOf = [](const QString &profile) {
            QFile f(profile + QStringLiteral("/Log.txt"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // Each pins the other's key, kept owner-only in its profile; from then
        // on a poll in plain text naming the other is closed, as a stranger's is.
        auto pinned = [](const QString &viewerProfile, const QString &peerProfile) {
            const QString path = viewerProfile + QStringLiteral("/known_peers");
            namespace fs = std::filesystem;
            // The line starts with the other copy's machine id and a space. The id is computed
            // here from the profile path, so it must be the same path that was passed to
            // --profile. A file that is not there yet reads as empty and gives false, which lets
            // the caller poll.
            return fileBytes(path).startsWith(MachineId::make_machine_id(peerProfile).toLatin1() + ' ')
                && (fs::status(path.toStdString()).permissions() & fs::perms::all)
                == (fs::perms::owner_read | fs::perms::owner_write);
        };
        QTRY_VERIFY_WITH_TIMEOUT(pinned(one, two), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pinned(two, one), 20000);
        auto keptOpen = [this](const QString &viewer, const QString &peerAddress, const QString &peerProfile) {
            RawPeer peer(peerAddress);
            if (!peer.connectTo(viewer, portNumber(Port::Control, m_offset), 2000))
                return false;
            peer.send(TaggedText::IdentityPrefix(MachineId::make_machine_id(peerProfile).toLatin1(), "<TZO>"));
            // Still open after 300 ms counts as kept.
            return !peer.waitForClosed(300);
        };
        QVERIFY(!keptOpen(QStringLiteral("127.0.1.2"), QStringLiteral("127.0.1.3"), two));
        QVERIFY(!keptOpen(QStringLiteral("127.0.1.3"), QStringLiteral("127.0.1.4"), one));
        // The logs are read after this loop, since they are saved as the copies end.
        for (QProcess *p : {second.get(), first.get()}) {
            p->terminate();
            QVERIFY(p->waitForFinished(20000));
            QCOMPARE(p->exitCode(), 0);
        }
        const QByteArray logOne = logOf(one);
        const QByteArray logTwo = logOf(two);
        QVERIFY2(logTwo.contains("Ok.") && logTwo.contains("Ready ... "), logTwo.constData());
        // Both copies are called "tester", so the name alone does not tell whose arrival was
        // logged. The test relies on reading each log from its own profile.
        QVERIFY2(logTwo.contains("[--.--] tester             On Line."), logTwo.constData());
        QVERIFY2(logOne.contains("] tester             On Line."), logOne.constData());
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
