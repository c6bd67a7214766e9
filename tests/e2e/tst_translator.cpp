// A member behind a real address translator: network namespaces for a
// public host, a router that masquerades and a private network, with the
// directory and a public copy on the public host (in this process) and a
// real orvane process behind the router.
#include "app/core/MachineId.h"
#include "chat/core/ChatHost.h"
#include "link/core/LinkHost.h"
#include "net/core/Greeting.h"
#include "net/core/SecureChannel.h"
#include "net/core/Listeners.h"
#include "net/core/PollCycle.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "testbed/Files.h"
#include "testbed/Namespaces.h"
#include "testbed/OutsideHost.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

namespace {

const QString PublicAddress = HomeLine().outsideHost();
const QString RouterPublic = HomeLine().routerOutside();
const QString MemberAddress = HomeLine().insideHost();

QString statusOf(Node *node, const QString &name)
{
    const ReportModel::Row *row = node->downloads().list().findByCaption(name);
    return row ? row->cells.value(Downloads::StatusCell) : QString();
}

// Calls `action` once, as soon as the download row of `name` shows its first
// block: the transfer is then still running for seconds behind the router.
void onFirstBlock(Node *node, const QString &name, std::function<void()> action)
{
    auto *once = new QObject(node);
    QObject::connect(&node->downloads().list(), &QAbstractItemModel::dataChanged, once, [=] {
        if (statusOf(node, name) == Downloads::Downloading) {
            action();
            once->deleteLater();
        }
    });
}

// Activates the explorer row of `name` in the folder shown.
bool askFor(Node *node, const QString &name)
{
    Explorer &explorer = node->explorer();
    for (int i = 0; i < explorer.list().count(); ++i)
        if (explorer.list().rowAt(i)->caption == name)
            return node->downloads().explo_lv_click(*explorer.list().rowAt(i), *explorer.selected()) != nullptr;
    return false;
}

} // namespace

class TestTranslator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aMemberBehindARouterIsServedOverItsLink()
    {
        Namespaces net(QStringLiteral("tr"), {QStringLiteral("ip"), QStringLiteral("iptables"), QStringLiteral("tc")});
        HomeLine line;
        // An uplink of 200 Mbit/s, as a home line has one: a transfer lasts
        // long enough to be stopped or cut while it runs.
        line.uplinkRate = QStringLiteral("200mbit");
        line.build(net);
        VERIFY_NAMESPACES(net);
        OutsideHost outside(net, line);
        QVERIFY(outside.ready());
        TestBed bed;
        bed.setDirectories({outside.directory.baseUrl()});
        // The member runs with the program's own timings: alice must not
        // sweep it out between two of its polls.
        Timings timings = bed.timings();
        timings.refreshPublic = Timings().refreshPublic;
        bed.setTimings(timings);
        Node *alice = bed.addNode(PublicAddress, QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY_WITH_TIMEOUT(alice->state().Started(), 20000);

        // The member: a real copy behind the router, sharing one file.
        const QString profile = outside.dir.filePath(QStringLiteral("member"));
        QVERIFY(QDir(profile).mkpath(QStringLiteral("shared")));
        QVERIFY(QDir(profile).mkpath(QStringLiteral("downloads")));
        QVERIFY(QDir(profile).mkpath(QStringLiteral("private")));
        writeFile(profile + QStringLiteral("/shared/behind the router.txt"), "hello");
        const QByteArray big = randomBytes(50 * 1024 * 1024, 50);
        const QByteArray second = randomBytes(20 * 1024 * 1024, 20);
        const QByteArray diary = randomBytes(70 * 1000, 70);
        writeFile(profile + QStringLiteral("/shared/big.bin"), big);
        writeFile(profile + QStringLiteral("/shared/second.bin"), second);
        writeFile(profile + QStringLiteral("/private/diary.bin"), diary);
        const QByteArray folder = QFile::encodeName(profile);
        writeFile(profile + QStringLiteral("/orvane.ini"),
                  "[user_config]\r\nnick_name=tester\r\nshared_folder=" + folder + "/shared/\r\ndownloads_folder="
                      + folder + "/downloads/\r\nprivate=" + folder + "/private/\r\npassw=secret\r\nsave_log=1\r\n");
        const QString memberId = MachineId::make_machine_id(profile);
        QProcess member;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        member.setProcessEnvironment(env);
        member.setProcessChannelMode(QProcess::ForwardedChannels);
        member.start(QStringLiteral("ip"), {"netns", "exec", net.name(HomeLine::Inside), QStringLiteral(ORVANE_BINARY), "--profile", profile,
                                            "--address", MemberAddress, "--port-offset",
                                            QString::number(bed.portOffset()), "--directory", outside.directory.baseUrl(),
                                            "--start"});
        QVERIFY(member.waitForStarted(10000));

        // It checks in and greets; alice sees it at the router's address.
        RecordTree::Node *tester = nullptr;
        qInfo("alice started; the member is starting");
        QTRY_VERIFY_WITH_TIMEOUT((tester = alice->users().FindUserNode(memberId)) != nullptr, 60000);
        qInfo("alice knows the member at %s, status %d", qPrintable(tester->rec.Address), tester->image);
        QCOMPARE(tester->rec.Address, RouterPublic);
        QCOMPARE(tester->image, int(Greeting::ReachesUs));

        // Invited, it links in at its next poll.
        alice->linkHost().lanaddClick(tester);
        QCOMPARE(tester->image, int(Greeting::InvitationPending));
        const auto linked = [&] {
            RecordTree::Node *node = alice->users().FindUserNode(memberId);
            return node && alice->users().localNetWork() && node->parent == alice->users().localNetWork();
        };
        QTRY_VERIFY_WITH_TIMEOUT(linked(), 120000);
        tester = alice->users().FindUserNode(memberId);
        // Its link came through alice's secure port: each has pinned the other's key.
        QCOMPARE(alice->secure().standing(memberId), SecureChannel::Standing::Secure);
        QVERIFY(fileBytes(profile + QStringLiteral("/known_peers"))
                    .startsWith(alice->settings().machine_id.toLatin1() + ' ' + alice->secure().keyprint().toLatin1()));

        qInfo("the member linked in");
        Explorer &explorer = alice->explorer();
        alice->linkHost().exploreKKClick(tester);
        QTRY_VERIFY_WITH_TIMEOUT(explorer.list().count() == 3, 20000);
        QVERIFY(explorer.list().findByCaption(QStringLiteral("behind the router.txt")));

        QSignalSpy cards(&alice->linkHost(), &LinkHost::infoCardArrived);
        alice->linkHost().InfoKKClick(tester);
        QVERIFY(cards.wait(20000));
        QVERIFY(cards.at(0).at(1).toByteArray().startsWith("<INF>"));

        // Asked over the link, it calls back through the router.
        QSignalSpy callers(&alice->chatHost(), &ChatHost::callerGreeted);
        alice->linkHost().ChatKKClick(tester);
        QVERIFY(callers.wait(20000));
        QCOMPARE(callers.at(0).at(1).toString(), QStringLiteral("tester"));

        // A file comes in reverse: the member connects to alice's port 722.
        // Stopped while it runs, it keeps what came and resumes from there.
        const QString bigName = QStringLiteral("big.bin");
        const QString downloads = alice->settings().downloads_folder;
        const QString bigPartial = downloads + DownloadNames::tempName(qint32(big.size()), memberId, bigName);
        onFirstBlock(alice, bigName, [&] {
            alice->downloads().ztopClick(alice->downloads().list().findByCaption(bigName)->id);
        });
        QVERIFY(askFor(alice, bigName));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(alice, bigName), Downloads::Stoped, 60000);
        const QByteArray kept = fileBytes(bigPartial);
        qInfo("stopped with %lld of %lld bytes", qint64(kept.size()), qint64(big.size()));
        QVERIFY(!kept.isEmpty() && kept.size() < big.size());
        QVERIFY(kept == big.left(kept.size()));
        alice->downloads().ResumClick(alice->downloads().list().findByCaption(bigName)->id);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(alice, bigName), Downloads::Completed, 60000);
        QVERIFY(fileBytes(downloads + bigName) == big);

        // The private folder, with the password, and a file from it.
        bed.prompts(alice).textAnswers = {QStringLiteral("secret")};
        alice->linkHost().privaKKClick(tester);
        QTRY_VERIFY_WITH_TIMEOUT(explorer.list().findByCaption(QStringLiteral("diary.bin")), 20000);
        QVERIFY(askFor(alice, QStringLiteral("diary.bin")));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(alice, QStringLiteral("diary.bin")), Downloads::Completed, 60000);
        QVERIFY(fileBytes(downloads + QStringLiteral("diary.bin")) == diary);

        // The member's process killed while it delivers: the row says so,
        // the partial file holds what came, and the link's end is logged.
        alice->linkHost().exploreKKClick(tester);
        QTRY_VERIFY_WITH_TIMEOUT(explorer.list().findByCaption(QStringLiteral("second.bin")), 20000);
        const QString secondName = QStringLiteral("second.bin");
        onFirstBlock(alice, secondName, [&] { ::kill(pid_t(member.processId()), SIGKILL); });
        QVERIFY(askFor(alice, secondName));
        // The kill comes from alice's own event loop, which a blocking wait would hold up.
        QTRY_COMPARE_WITH_TIMEOUT(member.state(), QProcess::NotRunning, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(alice, secondName), Downloads::Disconnected, 20000);
        const QByteArray cut = fileBytes(downloads + DownloadNames::tempName(qint32(second.size()), memberId, secondName));
        qInfo("cut off with %lld of %lld bytes", qint64(cut.size()), qint64(second.size()));
        QVERIFY(!cut.isEmpty() && cut.size() < second.size());
        QVERIFY(cut == second.left(cut.size()));
        QTRY_VERIFY_WITH_TIMEOUT(!alice->users().FindUserNode(memberId), 20000);
        bool logged = false;
        for (const EventLog::Entry &e : alice->log().entries())
            logged = logged || e.lines.join(QString()).endsWith(QStringLiteral("tester Off-Line"));
        QVERIFY(logged);
        // The chat the member called back for is alice's side of it too: it
        // reached her Chat.txt once its caller had gone.
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(alice->config().chatPath()).contains("(tester) Connected."), 20000);
    }
};

QTEST_GUILESS_MAIN(TestTranslator)
#include "tst_translator.moc"
