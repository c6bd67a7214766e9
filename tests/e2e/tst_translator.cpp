// A member behind a real address translator: network namespaces for a
// public host, a router that masquerades and a private network, with the
// directory and a public copy on the public host (in this process) and a
// real orvane process behind the router.
#include "app/core/MachineId.h"
#include "chat/core/ChatHost.h"
#include "link/core/LinkHost.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PollCycle.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString PublicAddress = QStringLiteral("198.51.100.2");
const QString RouterPublic = QStringLiteral("198.51.100.1");
const QString MemberAddress = QStringLiteral("192.168.77.2");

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

bool run(const QStringList &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(command.first(), command.mid(1));
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Three namespaces joined by veth pairs; all of it goes with the object.
class Network
{
public:
    Network()
    {
        const QString tag = QString::number(::getpid() % 100000);
        m_pub = QStringLiteral("orv-pub-") + tag;
        m_nat = QStringLiteral("orv-nat-") + tag;
        m_lan = QStringLiteral("orv-lan-") + tag;
        const QString pubSide = QStringLiteral("ovp") + tag, natPub = QStringLiteral("ovnp") + tag;
        const QString lanSide = QStringLiteral("ovl") + tag, natLan = QStringLiteral("ovnl") + tag;
        const QString ip = QStringLiteral("ip");
        const QList<QStringList> steps = {
            {ip, "netns", "add", m_pub},
            {ip, "netns", "add", m_nat},
            {ip, "netns", "add", m_lan},
            {ip, "link", "add", pubSide, "type", "veth", "peer", "name", natPub},
            {ip, "link", "set", pubSide, "netns", m_pub},
            {ip, "link", "set", natPub, "netns", m_nat},
            {ip, "link", "add", lanSide, "type", "veth", "peer", "name", natLan},
            {ip, "link", "set", lanSide, "netns", m_lan},
            {ip, "link", "set", natLan, "netns", m_nat},
            {ip, "-n", m_pub, "addr", "add", PublicAddress + "/24", "dev", pubSide},
            {ip, "-n", m_pub, "link", "set", pubSide, "up"},
            {ip, "-n", m_pub, "link", "set", "lo", "up"},
            {ip, "-n", m_nat, "addr", "add", RouterPublic + "/24", "dev", natPub},
            {ip, "-n", m_nat, "addr", "add", "192.168.77.1/24", "dev", natLan},
            {ip, "-n", m_nat, "link", "set", natPub, "up"},
            {ip, "-n", m_nat, "link", "set", natLan, "up"},
            {ip, "-n", m_nat, "link", "set", "lo", "up"},
            {ip, "-n", m_lan, "addr", "add", MemberAddress + "/24", "dev", lanSide},
            {ip, "-n", m_lan, "link", "set", lanSide, "up"},
            {ip, "-n", m_lan, "link", "set", "lo", "up"},
            {ip, "-n", m_lan, "route", "add", "default", "via", "192.168.77.1"},
            {ip, "netns", "exec", m_nat, "sysctl", "-qw", "net.ipv4.ip_forward=1"},
            {ip, "netns", "exec", m_nat, "iptables", "-t", "nat", "-A", "POSTROUTING", "-o", natPub, "-j", "MASQUERADE"},
            // An uplink of 200 Mbit/s, as a home line has one: a transfer
            // lasts long enough to be stopped or cut while it runs.
            {ip, "netns", "exec", m_nat, "tc", "qdisc", "add", "dev", natPub, "root", "tbf", "rate", "200mbit",
             "burst", "256kb", "latency", "50ms"},
        };
        for (const QStringList &step : steps) {
            if (!run(step)) {
                // A kernel or container that refuses namespaces altogether
                // cannot run this test; any later step failing is a fault.
                (step == steps.first() ? m_unavailable : m_failed) = step.join(QLatin1Char(' '));
                return;
            }
        }
    }
    ~Network()
    {
        leavePublicHost();
        for (const QString &ns : {m_lan, m_nat, m_pub})
            run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), ns});
    }
    QString failed() const { return m_failed; }
    QString unavailable() const { return m_unavailable; }
    QString lan() const { return m_lan; }

    // This thread's sockets (and the processes it starts) are on the public host from now on.
    bool enterPublicHost()
    {
        m_home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int pub = ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + m_pub).constData(), O_RDONLY | O_CLOEXEC);
        const bool entered = m_home >= 0 && pub >= 0 && ::setns(pub, CLONE_NEWNET) == 0;
        if (pub >= 0)
            ::close(pub);
        return entered;
    }
    void leavePublicHost()
    {
        if (m_home < 0)
            return;
        ::setns(m_home, CLONE_NEWNET);
        ::close(m_home);
        m_home = -1;
    }

private:
    QString m_pub, m_nat, m_lan, m_failed, m_unavailable;
    int m_home = -1;
};

} // namespace

class TestTranslator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aMemberBehindARouterIsServedOverItsLink()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for network namespaces");
        for (const char *tool : {"ip", "iptables", "tc"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()
                && QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        Network net;
        if (!net.unavailable().isEmpty())
            QSKIP(qPrintable(QStringLiteral("network namespaces are refused here: ") + net.unavailable()));
        QVERIFY2(net.failed().isEmpty(), qPrintable(QStringLiteral("network set-up failed at: ") + net.failed()));
        QVERIFY(net.enterPublicHost());

        QTemporaryDir dir;
        DirectoryProcess directory;
        QVERIFY(directory.start(dir.filePath(QStringLiteral("dir.sqlite")), 86400, 0, PublicAddress));
        TestBed bed;
        bed.setDirectories({directory.baseUrl()});
        // The member runs with the program's own timings: alice must not
        // sweep it out between two of its polls.
        Timings timings = bed.timings();
        timings.refreshPublic = Timings().refreshPublic;
        bed.setTimings(timings);
        Node *alice = bed.addNode(PublicAddress, QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY_WITH_TIMEOUT(alice->state().Started(), 20000);

        // The member: a real copy behind the router, sharing one file.
        const QString profile = dir.filePath(QStringLiteral("member"));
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
        member.start(QStringLiteral("ip"), {"netns", "exec", net.lan(), QStringLiteral(ORVANE_BINARY), "--profile", profile,
                                            "--address", MemberAddress, "--port-offset",
                                            QString::number(bed.portOffset()), "--directory", directory.baseUrl(),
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
    }
};

QTEST_GUILESS_MAIN(TestTranslator)
#include "tst_translator.moc"
