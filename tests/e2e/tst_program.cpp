#include "app/core/MachineId.h"
#include "net/core/Ports.h"
#include "net/core/TaggedText.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

// The real program, run as a user runs it, without a display.
class TestProgram : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_offset = 0;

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
        return profile;
    }

    std::unique_ptr<QProcess> launch(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(ORVANE_BINARY), args);
        return p;
    }

    bool listening(const QString &address, Port port)
    {
        RawPeer peer(QStringLiteral("127.0.0.1"));
        return peer.connectTo(address, portNumber(port, m_offset), 1000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_offset = TestBed::findFreeOffset({QStringLiteral("127.0.1.2"), QStringLiteral("127.0.0.2")});
    }

    void badOptionsExitWithTwoAndWriteNothing()
    {
        const QString profile = m_dir.filePath(QStringLiteral("never"));
        for (const QStringList &args : {QStringList{"--profile", profile, "--port-offset", "x"},
                                        QStringList{"--profile", profile, "--nonsense"}}) {
            auto p = launch(args);
            QVERIFY(p->waitForFinished(20000));
            QCOMPARE(p->exitCode(), 2);
            QVERIFY(p->readAllStandardError().startsWith("orvane: "));
        }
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
        QTRY_VERIFY_WITH_TIMEOUT(listening(QStringLiteral("127.0.1.2"), Port::Control), 20000);
        for (Port port : {Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing})
            QVERIFY(listening(QStringLiteral("127.0.1.2"), port));

        // A second copy on the same profile says so and ends; the first runs on.
        auto second = launch({"--profile", profile, "--address", "127.0.1.2", "--port-offset", offset});
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 1);
        QVERIFY(second->readAllStandardError().contains(
            "Orvane is already runing, You can run only one instance of this program "));
        QCOMPARE(first->state(), QProcess::Running);

        // A copy on another profile runs; as a private copy it keeps 717 and 722 closed.
        const QString other = makeProfile(QStringLiteral("E"));
        auto third = launch({"--profile", other, "--address", "127.0.0.2", "--port-offset", offset, "--start"});
        QTRY_VERIFY_WITH_TIMEOUT(listening(QStringLiteral("127.0.0.2"), Port::Control), 20000);
        QVERIFY(listening(QStringLiteral("127.0.0.2"), Port::Listing));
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
        QVERIFY2(text.startsWith("[resume_info]\r\n" + partial + "=\\music\\song.mp3\r\n[user_config]\r\nnick_name=tester\r\nshared_folder="),
                 text.constData());
        QList<QByteArray> keys;
        for (const QByteArray &line : text.mid(text.indexOf("[user_config]")).split('\n').mid(1))
            if (line.contains('='))
                keys << line.left(line.indexOf('='));
        QCOMPARE(keys, (QList<QByteArray>{"nick_name", "shared_folder", "downloads_folder", "name", "country", "lang",
                                          "e_mail", "h_page", "interests", "uzer_mess", "minimize", "save_log",
                                          "save_chat", "fw__access", "private", "passw", "fav", "board_msg", "max_bbc",
                                          "max_up", "board", "brlog", "acc1", "acc2"}));
        const auto perms = std::filesystem::status(iniPath.toStdString()).permissions() & std::filesystem::perms::all;
        QCOMPARE(int(perms), 0600);
        QVERIFY(QFile::exists(profile + QStringLiteral("/Log.txt")));
        QVERIFY(QFile::exists(profile + QStringLiteral("/Chat.txt")));
    }

    void twoCopiesMeetThroughTheDirectory()
    {
        if (DirectoryProcess::binary().isEmpty())
            QSKIP("orvane-directory is not built");
        DirectoryProcess directory;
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
        // A poll from a known peer is kept open; from a stranger it is closed.
        auto knows = [this](const QString &viewer, const QString &peerAddress, const QString &peerProfile) {
            RawPeer peer(peerAddress);
            if (!peer.connectTo(viewer, portNumber(Port::Control, m_offset), 2000))
                return false;
            peer.send(TaggedText::IdentityPrefix(MachineId::make_machine_id(peerProfile).toLatin1(), "<TZO>"));
            return !peer.waitForClosed(300);
        };
        QTRY_VERIFY_WITH_TIMEOUT(knows(QStringLiteral("127.0.1.2"), QStringLiteral("127.0.1.3"), two), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(knows(QStringLiteral("127.0.1.3"), QStringLiteral("127.0.1.2"), one), 20000);
        QVERIFY(!knows(QStringLiteral("127.0.1.3"), QStringLiteral("127.0.1.4"), one));
        for (QProcess *p : {second.get(), first.get()}) {
            p->terminate();
            QVERIFY(p->waitForFinished(20000));
            QCOMPARE(p->exitCode(), 0);
        }
        const QByteArray logOne = logOf(one);
        const QByteArray logTwo = logOf(two);
        QVERIFY2(logTwo.contains("Ok.") && logTwo.contains("Ready ... "), logTwo.constData());
        QVERIFY2(logTwo.contains("[--.--] tester             On Line."), logTwo.constData());
        QVERIFY2(logOne.contains("] tester             On Line."), logOne.constData());
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
