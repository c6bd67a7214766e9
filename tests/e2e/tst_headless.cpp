/*
 * Starts the built program with --headless as a child process and checks it from outside: by its
 * standard output, its exit code, the files in its profile folder, its memory map and its control
 * interface. In-process nodes of a TestBed play the other users, and a directory process lets both
 * sides find each other. The two serving tests prepare a profile with orvane.ini and both folders,
 * launch the copy, and wait for its Ready line before using it; they end it with a signal and look
 * at what it left behind. Output reaches m_out through a signal, so waits on it must keep events
 * running, as the QTRY macros do.
 */
#include "app/core/Node.h"
#include "board/core/BoardClient.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/CopyIdentity.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/Search.h"
#include "testbed/ControlClient.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/Files.h"
#include "testbed/ProcessStatus.h"
#include "testbed/TestBed.h"
#include "testbed/WebClient.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Separate loopback addresses, so copies with the same port offset can listen side by side on one
// machine.
const QString NasAddress = QStringLiteral("127.0.1.2");
const QString AliceAddress = QStringLiteral("127.0.1.3");
const QString MemberAddress = QStringLiteral("127.0.0.2"); // private

// The user named `nickname` among `viewer`'s users on line, or none.
RecordTree::Node *userNamed(Node *viewer, const QString &nickname)
{
    // The first match wins, which is enough while each nickname occurs once in a test. The tree
    // keeps ownership, so the pointer lasts only as long as the user stays listed.
    for (const auto &user : viewer->users().online()->children)
        if (user->text == nickname)
            return user.get();
    return nullptr;
}

} // namespace

// The real program without a window, as a home server runs it, and a
// windowed copy's core using it: seen, explored, searched, downloaded from,
// its board joined, its own downloads resumed, ended by a signal.
class TestHeadless : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and removed with the test object, so each test takes profile and
    // database names of its own inside it.
    QTemporaryDir m_dir;
    // Standard output of the launched copies, appended as it arrives. Standard error isn't
    // collected here; the refusal test reads it from the process.
    QString m_out;

    // Returns right after starting, so the caller waits for Ready or for the end. The owner's
    // QProcess destructor kills a copy that still runs, so a check that fails and returns early
    // leaves none behind.
    std::unique_ptr<QProcess> launch(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        // No display at all, and no platform: nothing may need one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        p->setProcessEnvironment(env);
        // The lambda may hold the bare pointer because the connection ends with the process object
        // that sends the signal.
        QObject::connect(p.get(), &QProcess::readyReadStandardOutput, this,
                         [this, q = p.get()] { m_out += QString::fromUtf8(q->readAllStandardOutput()); });
        p->start(QStringLiteral(ORVANE_BINARY), QStringList{QStringLiteral("--headless")} + args);
        return p;
    }

    // Only builds the text; the folders are made by the caller. The section stays open at the end,
    // so `more` must consist of whole lines ending in CRLF: "board=1\r\n" becomes one more key of
    // [user_config].
    static QByteArray ini(const QString &profile, const QByteArray &more = {})
    {
        return "[user_config]\r\nnick_name=nas\r\nshared_folder=" + QFile::encodeName(profile)
            + "/shared/\r\ndownloads_folder=" + QFile::encodeName(profile) + "/downloads/\r\n" + more;
    }

private Q_SLOTS:
    // Empty settings stand for no file at all. The other rows break one folder each and give /tmp/
    // or nothing for the other, so the message has to tell a folder that is gone from one that was
    // never set.
    void refusesWithoutItsFolders_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("named");
        // The heading of the message says "shared folder" with a space, so the underscore form has
        // to come from the list of settings below it.
        QTest::newRow("no settings file") << QByteArray() << QStringList{"shared_folder", "downloads_folder is not set"};
        QTest::newRow("shared folder gone") << QByteArray("[user_config]\r\nshared_folder=/nonexistent/x/\r\ndownloads_folder=/tmp/\r\n")
                                            << QStringList{"shared_folder \"/nonexistent/x/\" is not a folder"};
        QTest::newRow("downloads folder unset") << QByteArray("[user_config]\r\nshared_folder=/tmp/\r\n")
                                                << QStringList{"downloads_folder is not set"};
    }
    // Here the copy must end by itself, so the test waits for its exit and never for a Ready line.
    void refusesWithoutItsFolders()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, named);
        // The row's tag keeps the profiles apart, as in "refused-downloads folder unset"; mkdir
        // would fail on a folder that exists.
        const QString profile = m_dir.filePath(QStringLiteral("refused-%1").arg(QTest::currentDataTag()));
        // Owner-only, as the program makes it: a wider one is narrowed with a line of its own.
        QVERIFY(QDir().mkdir(profile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (!settings.isEmpty())
            writeFile(profile + QStringLiteral("/orvane.ini"), settings);
        auto p = launch({"--profile", profile, "--address", NasAddress, "--port-offset", "0"});
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 2);
        const QString error = QString::fromUtf8(p->readAllStandardError());
        // The message must come first on standard error: any other line ahead of it fails the row.
        QVERIFY2(error.startsWith(QStringLiteral("orvane: a copy without a window needs a shared folder and a downloads folder.\n"
                                                 "Set them in %1/orvane.ini, section [user_config]:\n")
                                      .arg(profile)),
                 qPrintable(error));
        for (const QString &text : named)
            QVERIFY2(error.contains(text), qPrintable(error));
        // A missing file is written, every setting in it, to be edited; the
        // user's own file stays as it was.
        const QByteArray written = fileBytes(profile + QStringLiteral("/orvane.ini"));
        // No row sets max_up, so finding it at the start of a line shows that the program wrote
        // its settings itself.
        if (settings.isEmpty())
            QVERIFY(written.contains("\r\nmax_up="));
        else
            QCOMPARE(written, settings);
    }

    // One server lives through the whole test, and the steps build on each other: the user node
    // found first serves for exploring, the board and the message, and the board opened on the way
    // has to notice the server's end.
    void servesAnotherCopyWithoutAWindow()
    {
        // The directory comes first because its address goes both to the test bed and to the
        // command line of the server.
        DirectoryProcess directory;
        QVERIFY(directory.start(m_dir.filePath(QStringLiteral("dir.db"))));
        TestBed bed;
        bed.setDirectories({directory.baseUrl()});
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        const QByteArray later = randomBytes(300000, 7);
        writeFile(alice->settings().shared_folder + QStringLiteral("later.bin"), later);

        // The server's profile: a song to share, the board on, and half of
        // alice's file downloaded before it last ended.
        const QString profile = m_dir.filePath(QStringLiteral("nas"));
        QVERIFY(QDir(profile).mkpath(QStringLiteral("shared")) && QDir(profile).mkpath(QStringLiteral("downloads")));
        const QByteArray song = randomBytes(200000, 3);
        writeFile(profile + QStringLiteral("/shared/song one.mp3"), song);
        // The name is made by the program's own function from the full size of 300000 bytes,
        // alice's machine id and the file name. With another size or id the server wouldn't match
        // the partial file to her file.
        const QString partial = DownloadNames::tempName(later.size(), alice->settings().machine_id, QStringLiteral("later.bin"));
        // The first 100000 of 300000 bytes are there, which leaves 200000 to fetch.
        writeFile(profile + QStringLiteral("/downloads/") + partial, later.left(100000));
        // The resume entry maps the temporary name to the path at alice's, with a single backslash
        // once C++ has read the literal. It can stand in front because ini() opens its own
        // section, which also takes the board setting.
        writeFile(profile + QStringLiteral("/orvane.ini"),
                  "[resume_info]\r\n" + partial.toLatin1() + "=\\later.bin\r\n" + ini(profile, "board=1\r\n"));

        // The offset of the test bed is passed on so that the server and alice agree on their
        // ports.
        auto nas = launch({"--profile", profile, "--address", NasAddress, "--port-offset",
                           QString::number(bed.portOffset()), "--directory", directory.baseUrl()});
        QTRY_VERIFY_WITH_TIMEOUT(m_out.contains(QStringLiteral("\nReady ... \n")), 20000);
        // m_out isn't cleared before this launch, so anything the refused copies had printed to
        // standard output would stand ahead of the banner.
        QVERIFY2(m_out.startsWith(QStringLiteral("\n  Orvane 0.99.02")), qPrintable(m_out));

        // Linux lists every mapped library here. Finding Qt Core proves that the list was read and
        // that Qt is linked dynamically; without that, the two absences below would mean nothing.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(nas->processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY(!mapped.contains("libQt6Widgets"));
        QVERIFY(!mapped.contains("libQt6Gui"));
        // Measured before alice starts, so no transfer or listing adds to it.
        const qint64 idleKb = residentKiB(nas->processId());
        qInfo("idle resident size: %lld kB", idleKb);
#if !defined(__SANITIZE_ADDRESS__)
        // The limit is 30720 KiB, and the lower bound keeps a reading of zero from passing. Builds
        // with AddressSanitizer are left out because its shadow memory inflates the resident size.
        QVERIFY(idleKb > 0 && idleKb < 30 * 1024);
#endif

        // Seen: alice's Start finds it in the directory and greets it; it
        // answers, and resumes the download it had from her.
        alice->goClick();
        QTRY_VERIFY_WITH_TIMEOUT(userNamed(alice, QStringLiteral("nas")), 20000);
        // Kept for the rest of the test, so the server must stay in alice's list until the message
        // has been sent.
        RecordTree::Node *nasNode = userNamed(alice, QStringLiteral("nas"));
        QTRY_VERIFY_WITH_TIMEOUT(m_out.contains(QStringLiteral("alice")), 10000);
        // Comparing the whole file also checks the seam at byte 100000, where the old part and the
        // resumed part meet.
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(profile + QStringLiteral("/downloads/later.bin")), later, 20000);
        QVERIFY(!QFile::exists(profile + QStringLiteral("/downloads/") + partial));

        // Explored and downloaded from.
        Explorer &explorer = alice->explorer();
        explorer.exploreAAClick(nasNode);
        QTRY_VERIFY_WITH_TIMEOUT(explorer.list().findByCaption(QStringLiteral("song one.mp3")), 10000);
        // True only says that the download was taken on; the file itself is waited for below. The
        // row is looked up again here instead of being carried over from the wait.
        QVERIFY(alice->downloads().explo_lv_click(*explorer.list().findByCaption(QStringLiteral("song one.mp3")),
                                                  *explorer.selected()));
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(alice->settings().downloads_folder + QStringLiteral("song one.mp3")), song, 20000);

        // Searched.
        QVERIFY(alice->search().SearClick(QStringLiteral("song")));
        QTRY_VERIFY_WITH_TIMEOUT(alice->search().list().findByCaption(QStringLiteral("song one.mp3")), 10000);

        // Its board joined.
        BoardClient board(alice->context(), QStringLiteral("nas"), NasAddress, nasNode->rec.MachineId);
        board.FormShow();
        QTRY_COMPARE_WITH_TIMEOUT(board.status(), QStringLiteral(" Connected To nas's Board"), 10000);

        // A message to it is logged, and shown on its output.
        bed.prompts(alice).textAnswers = {QStringLiteral("are you there?")};
        alice->expressMessages().send_express_message(nasNode->id);
        QTRY_VERIFY_WITH_TIMEOUT(m_out.contains(QStringLiteral("] Express message from alice:\nare you there?\n")), 10000);

        // A signal ends it as Exit does: the settings saved, every one of them.
        nas->terminate();
        QVERIFY(nas->waitForFinished(20000));
        // An uncaught SIGTERM would be reported as a crash exit, so a normal exit with code 0
        // shows that the program handled the signal and shut down in order.
        QCOMPARE(nas->exitStatus(), QProcess::NormalExit);
        QCOMPARE(nas->exitCode(), 0);
        const QByteArray saved = fileBytes(profile + QStringLiteral("/orvane.ini"));
        // nick_name and board come from the file written above, but max_up was never in it: its
        // presence shows that defaults are saved too.
        QVERIFY2(saved.contains("\r\nnick_name=nas\r\n") && saved.contains("\r\nboard=1\r\n") && saved.contains("\r\nmax_up=4\r\n"),
                 saved.constData());
        // The finished download must have taken its resume entry along, or the next start would
        // try to resume it.
        QVERIFY2(!saved.contains("later.bin"), saved.constData());
        QTRY_COMPARE_WITH_TIMEOUT(board.status(), QStringLiteral(" Disconnected"), 10000);
    }

    // Everything the server does after its start is asked for over HTTP, and each request is
    // followed by polling the matching list, because the answer comes before the work is done.
    void steeredThroughItsControlInterface()
    {
        // A private copy that the server, steered by a script, takes into its
        // NetWork and downloads from by reversed transfer.
        DirectoryProcess directory;
        QVERIFY(directory.start(m_dir.filePath(QStringLiteral("control-dir.db"))));
        TestBed bed;
        bed.setDirectories({directory.baseUrl()});
        Node *member = bed.addNode(MemberAddress, QStringLiteral("member"));
        const QByteArray film = randomBytes(3 * 1024 * 1024, 11);
        writeFile(member->settings().shared_folder + QStringLiteral("film.bin"), film);
        const QString memberId = member->settings().machine_id;

        const QString profile = m_dir.filePath(QStringLiteral("steered"));
        QVERIFY(QDir(profile).mkpath(QStringLiteral("shared")) && QDir(profile).mkpath(QStringLiteral("downloads")));
        writeFile(profile + QStringLiteral("/orvane.ini"), ini(profile));
        const quint16 port = TestBed::freePort();
        const quint16 webPort = TestBed::freePort();
        // The Ready line of the previous server would otherwise end the wait below at once.
        m_out.clear();
        auto nas = launch({"--profile", profile, "--address", NasAddress, "--port-offset",
                           QString::number(bed.portOffset()), "--directory", directory.baseUrl(), "--control",
                           QString::number(port), "--control-listen", QStringLiteral("%1:%2").arg(NasAddress).arg(webPort)});
        QTRY_VERIFY_WITH_TIMEOUT(m_out.contains(QStringLiteral("\nReady ... \n")), 20000);
        QVERIFY2(m_out.contains(QStringLiteral("] Control interface on http://127.0.0.1:%1/ (token in %2/control.token)\n")
                                    .arg(port)
                                    .arg(profile)),
                 qPrintable(m_out));
        // Read after Ready, when the copy has written its token. A line end is trimmed off because
        // a header value can't hold one.
        const QByteArray bearer = "Bearer " + fileBytes(profile + QStringLiteral("/control.token")).trimmed();
        // An empty object sends no body at all instead of "{}", so GET and the bare POST requests
        // can leave the argument out.
        auto api = [&](const QByteArray &method, const QString &path, const QJsonObject &body = {}) {
            return call(port, method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(), bearer);
        };

        // Without the token nothing is answered but the refusal.
        for (const QByteArray &authorization : {QByteArray(), QByteArray("Bearer 0123")}) {
            // An empty authorization and a wrong token must both get 401, and the refusal must not
            // carry the nickname that the full answer holds.
            const Answer refused = call(port, "GET", QStringLiteral("/state"), {}, authorization);
            QCOMPARE(refused.status, 401);
            QVERIFY(!refused.body.contains(QStringLiteral("nickname")));
        }
        const Answer state = api("GET", QStringLiteral("/state"));
        QCOMPARE(state.status, 200);
        QCOMPARE(state.body.value(QStringLiteral("nickname")).toString(), QStringLiteral("nas"));
        // Nobody has asked it to start: a headless copy goes on line by itself, while the nodes in
        // this process need goClick.
        QCOMPARE(state.body.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
        // The log as the page loads it: numbered from 0 on, the banner first.
        const QJsonArray log = api("GET", QStringLiteral("/log")).body.value(QStringLiteral("entries")).toArray();
        QVERIFY(!log.isEmpty());
        QCOMPARE(log.first().toObject().value(QStringLiteral("number")).toInteger(), 0);
        QVERIFY(log.first().toObject().value(QStringLiteral("lines")).toArray().contains(QStringLiteral("  P2P File Sharing")));

        // The page on the home network: HTTPS, with the certificate whose
        // keyprint the copy printed for the user to compare.
        const QString keyprint = state.body.value(QStringLiteral("keyprint")).toString();
        QVERIFY2(m_out.contains(QStringLiteral("] Web page on https://%1:%2/ (token in %3/control.token); its certificate's "
                                               "keyprint: %4\n")
                                    .arg(NasAddress)
                                    .arg(webPort)
                                    .arg(profile, keyprint)),
                 qPrintable(m_out));
        {
            auto tls = webConnection(webPort, true, QHostAddress::LocalHost, QHostAddress(NasAddress));
            QVERIFY(tls);
            QCOMPARE(keyprintOf(qobject_cast<QSslSocket *>(tls.get())->peerCertificate()), keyprint);
            // The token of the local interface opens this listener too.
            tls->write(webRequest("GET", "/state", {}, {{"Authorization", bearer}}));
            QCOMPARE(readAnswer(*tls).status, 200);
        }

        // The member starts, learns of the server from the directory and greets it.
        member->goClick();
        // Until the member is listed the lookup yields an empty object, whose status reads as an
        // empty string, so the wait simply goes on. The invitation below needs the member to be
        // known first.
        QTRY_COMPARE_WITH_TIMEOUT(userIn(api("GET", QStringLiteral("/users")), memberId).value(QStringLiteral("status")).toString(),
                                  QStringLiteral("reaches-us"), 20000);
        // 202 only means that the request was accepted; the change of group below shows that the
        // member has linked in.
        QCOMPARE(api("POST", QStringLiteral("/users/%1/network").arg(memberId)).status, 202);
        QTRY_COMPARE_WITH_TIMEOUT(userIn(api("GET", QStringLiteral("/users")), memberId).value(QStringLiteral("group")).toString(),
                                  QStringLiteral("Local NetWork"), 20000);

        // Its folder, listed over the link, gives the path and size to ask for.
        QCOMPARE(api("POST", QStringLiteral("/users/%1/files").arg(memberId)).status, 202);
        // Declared outside because the macro evaluates its expression again and again; the
        // assignment inside keeps the entry of the round that succeeded.
        QJsonObject entry;
        QTRY_VERIFY_WITH_TIMEOUT(!(entry = findByKey(api("GET", QStringLiteral("/users/%1/files").arg(memberId))
                                                         .body.value(QStringLiteral("entries"))
                                                         .toArray(),
                                                     QStringLiteral("name"), QStringLiteral("film.bin")))
                                      .isEmpty(),
                                 10000);
        QCOMPARE(entry.value(QStringLiteral("size")).toInteger(), film.size());
        // Path and size go back just as the listing gave them. The answer is 201, since a download
        // now exists, where the requests before only got 202.
        const Answer started = api("POST", QStringLiteral("/downloads"),
                                   {{QStringLiteral("user"), memberId},
                                    {QStringLiteral("path"), entry.value(QStringLiteral("path"))},
                                    {QStringLiteral("size"), entry.value(QStringLiteral("size"))}});
        QCOMPARE(started.status, 201);

        // Its progress shows in the download list until it is complete.
        QJsonObject row;
        QTRY_COMPARE_WITH_TIMEOUT(
            (row = findByKey(api("GET", QStringLiteral("/downloads")).body.value(QStringLiteral("downloads")).toArray(),
                             QStringLiteral("name"), QStringLiteral("film.bin")))
                .value(QStringLiteral("status"))
                .toString(),
            QStringLiteral("Completed"), 20000);
        // The row comes from the same answer that said Completed, so status, percent and size
        // belong together.
        QCOMPARE(row.value(QStringLiteral("percent")).toInt(), 100);
        QCOMPARE(row.value(QStringLiteral("size")).toInteger(), film.size());
        QCOMPARE(fileBytes(profile + QStringLiteral("/downloads/film.bin")), film);

        nas->terminate();
        QVERIFY(nas->waitForFinished(20000));
        QCOMPARE(nas->exitCode(), 0);
        // 0 isn't an HTTP status: it stands for no answer, as the port closed with the program.
        QCOMPARE(call(port, "GET", QStringLiteral("/state"), {}, bearer).status, 0);
    }
};

// Runs on QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
