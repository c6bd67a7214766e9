// A copy behind a real UPnP IGD and NAT-PMP router (miniupnpd) asks it for
// its ports at Start: network namespaces for a public host, the router and
// a home network, the directory and a public copy on the public host (in
// this process), a real orvane process at home.
#include "board/core/BoardClient.h"
#include "chat/core/ChatCall.h"
#include "net/core/Greeting.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "testbed/CopyProcess.h"
#include "testbed/Files.h"
#include "testbed/Namespaces.h"
#include "testbed/OutsideHost.h"
#include "testbed/TestBed.h"
#include "transfer/core/Downloads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

// The router daemon refuses an outside address in any reserved range, so
// the outside network has an ordinary one: it exists only in this test's
// namespaces, which have no route anywhere else.
HomeLine homeLine()
{
    HomeLine line;
    line.outsideNet = QStringLiteral("11.27.0");
    // The legacy and the nft variants of iptables keep separate tables. The chains made below and
    // the rules counted later use the legacy tool, so this line has to as well.
    line.iptables = QStringLiteral("iptables-legacy");
    return line;
}

const QString OtherHost = QStringLiteral("192.168.78.2");
const QString Other = QStringLiteral("oth");

// What `command` prints inside `ns`.
QString outputIn(const QString &ns, const QStringList &command)
{
    // Standard output comes first in the result, then standard error. The exit status is not
    // passed on, so callers judge by the text; a command that cannot start gives little or nothing
    // to match.
    QProcess p;
    p.start(QStringLiteral("ip"), QStringList{"netns", "exec", ns} + command);
    p.waitForFinished(20000);
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

// The mappings the router holds for `host`, as its own list shows them
// ("TCP 715->192.168.77.2:715 ...").
QStringList forwardsTo(const Namespaces &net, const QString &host)
{
    QStringList mappings;
    const QString all = outputIn(net.name(HomeLine::Inside), {"upnpc", "-l"});
    for (const QString &line : all.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("->") + host + QLatin1Char(':')))
            mappings << line.trimmed();
    return mappings;
}

// The forwarding rules in the router's tables, whoever asked for them.
int forwardingRules(const Namespaces &net)
{
    // iptables -S prints one rule per line and a mapping is one DNAT rule, so the count is the
    // number of mappings. The chain has to exist, which RouterLine sees to.
    return int(outputIn(net.name(HomeLine::Router), {"iptables-legacy", "-t", "nat", "-S", "MINIUPNPD"})
                   .count(QStringLiteral("-j DNAT")));
}

QList<quint16> publicPorts(int offset)
{
    // The eight ports a public copy needs. Their order counts, because portsText turns it into
    // text that is compared word for word with what the program reports.
    QList<quint16> ports;
    for (Port port : {Port::Control, Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing,
                      Port::Board, Port::Secure})
        ports << portNumber(port, offset);
    return ports;
}

QString portsText(int offset)
{
    QStringList numbers;
    for (quint16 port : publicPorts(offset))
        numbers << QString::number(port);
    return numbers.join(QStringLiteral(", "));
}

// Starts the download of a file in the explorer's current list, and tells whether one was begun. A
// user must have been explored before, since the selected entry is dereferenced without a check. A
// name that is not listed gives false.
bool askFor(Node *node, const QString &name)
{
    Explorer &explorer = node->explorer();
    for (int i = 0; i < explorer.list().count(); ++i)
        if (explorer.list().rowAt(i)->caption == name)
            return node->downloads().explo_lv_click(*explorer.list().rowAt(i), *explorer.selected()) != nullptr;
    return false;
}

QString statusOf(Node *node, const QString &name)
{
    const ReportModel::Row *row = node->downloads().list().findByCaption(name);
    // An empty text stands for a download with no row yet, so a test can poll this from the moment
    // it asks for the file.
    return row ? row->cells.value(Downloads::StatusCell) : QString();
}

// The home line with a router daemon in the middle, and a second home
// network behind the same router for another host. Everything goes with
// the object.
struct RouterLine {
    // Declared first and so destroyed last: the namespaces outlast the daemon that runs inside one
    // of them. The list names the tools this setup needs.
    Namespaces net{QStringLiteral("up"), {QStringLiteral("ip"), QStringLiteral("iptables-legacy"), QStringLiteral("miniupnpd")}};
    HomeLine line = homeLine();
    QTemporaryDir dir;
    QProcess daemon;
    // Collects both output streams of the daemon. It serves as the sign of readiness in NAT-PMP
    // mode and is printed when a test fails.
    QString daemonOutput;

    // `upnp` off: a router that speaks NAT-PMP only.
    explicit RouterLine(bool upnp = true)
    {
        // The home line comes first, because the second home network is joined to the router that
        // it creates.
        line.build(net);
        net.add(Other);
        net.join(Other, OtherHost, HomeLine::Router, QStringLiteral("192.168.78.1"));
        net.exec(Other, {"ip", "route", "add", "default", "via", "192.168.78.1"});
        // The chains the daemon fills, where its package's init script would
        // make them.
        const QString ipt = QStringLiteral("iptables-legacy");
        // A chain must exist before a rule can jump to it, so each -N stands before its -A.
        net.exec(Router(), {ipt, "-t", "nat", "-N", "MINIUPNPD"});
        net.exec(Router(), {ipt, "-t", "nat", "-A", "PREROUTING", "-i", "to-pub", "-j", "MINIUPNPD"});
        net.exec(Router(), {ipt, "-t", "nat", "-N", "MINIUPNPD-POSTROUTING"});
        net.exec(Router(), {ipt, "-t", "nat", "-A", "POSTROUTING", "-o", "to-pub", "-j", "MINIUPNPD-POSTROUTING"});
        net.exec(Router(), {ipt, "-t", "filter", "-N", "MINIUPNPD"});
        // Entered on the outside interface and not leaving by it again: the chain sees traffic
        // from outside to a home network, and nothing that would turn back.
        net.exec(Router(), {ipt, "-t", "filter", "-A", "FORWARD", "-i", "to-pub", "!", "-o", "to-pub", "-j", "MINIUPNPD"});
        // SSDP searches are multicast: they need a route on the home side.
        net.exec(Router(), {"ip", "route", "add", "239.0.0.0/8", "dev", "to-lan"});
        net.exec(HomeLine::Inside, {"ip", "route", "add", "239.0.0.0/8", "dev", "to-nat"});
        net.exec(Other, {"ip", "route", "add", "239.0.0.0/8", "dev", "to-nat"});
        // secure_mode lets a client map ports to its own address and to no other. The rules at the
        // end are tried in order and the first match decides, so the two allow lines for the home
        // networks must stay above the line that denies everything else.
        writeFile(dir.filePath(QStringLiteral("miniupnpd.conf")),
                  "ext_ifname=to-pub\nlistening_ip=to-lan\nlistening_ip=to-oth\nhttp_port=0\n"
                  "enable_natpmp=yes\nsecure_mode=yes\nsystem_uptime=yes\n"
                  + QByteArray(upnp ? "enable_upnp=yes\n" : "enable_upnp=no\n")
                  + "uuid=2727c0de-0000-4000-8000-000000000027\n"
                  "lease_file=" + QFile::encodeName(dir.filePath(QStringLiteral("leases"))) + "\n"
                  "allow 1-65535 192.168.77.0/24 1-65535\nallow 1-65535 192.168.78.0/24 1-65535\n"
                  "deny 0-65535 0.0.0.0/0 0-65535\n");
        m_upnp = upnp;
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        // The lambda runs when the event loop, or a wait on the daemon itself, delivers its
        // output. The qWait in startDaemon therefore also keeps daemonOutput up to date.
        QObject::connect(&daemon, &QProcess::readyReadStandardOutput, &daemon,
                         [this] { daemonOutput += QString::fromLocal8Bit(daemon.readAllStandardOutput()); });
    }

    ~RouterLine()
    {
        // The daemon is stopped before its output is printed, so the lines it writes while ending
        // are included.
        stopDaemon();
        if (QTest::currentTestFailed())
            qInfo("miniupnpd's output:\n%s", qPrintable(daemonOutput));
    }

    static QString Router() { return HomeLine::Router; }
    bool m_upnp = true;

    // The router daemon, in the foreground; true once it answers a client
    // on the home network.
    bool startDaemon()
    {
        // The configuration and the pid file both lie in this object's own folder, so a daemon
        // already running on the machine does not get in the way.
        daemon.start(QStringLiteral("ip"), {"netns", "exec", net.name(Router()), "miniupnpd", "-d", "-f",
                                            dir.filePath(QStringLiteral("miniupnpd.conf")), "-P",
                                            dir.filePath(QStringLiteral("miniupnpd.pid"))});
        if (!daemon.waitForStarted(10000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            // upnpc speaks UPnP and cannot ask a router that has it turned off, so in that mode
            // the daemon's own message has to do. Otherwise a real client must get the router's
            // outside address as its answer.
            if (!m_upnp && daemonOutput.contains(QStringLiteral("Listening for NAT-PMP")))
                return true;
            if (m_upnp && outputIn(net.name(HomeLine::Inside), {"upnpc", "-s"}).contains(QStringLiteral("ExternalIPAddress = ")
                                                                                  + line.routerOutside()))
                return true;
            // A daemon that has ended, for instance over its configuration, fails at once instead
            // of using up the 30 seconds.
            if (daemon.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(200);
        }
        return false;
    }

    void stopDaemon()
    {
        // Makes a second call harmless: one test stops the daemon itself, and the destructor calls
        // this again.
        if (daemon.state() == QProcess::NotRunning)
            return;
        // "ip netns exec" replaces itself with the command it runs, so the signal reaches
        // miniupnpd. A daemon that ignores it for ten seconds is killed.
        daemon.terminate();
        if (!daemon.waitForFinished(10000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
};

} // namespace

// Each test builds its own router, outside host and copy as local objects, so no mapping carries
// over to the next test. Locals go in reverse order: the copy ends first, then the outside host,
// then the router. The daemon has to answer before the copy starts, because the copy asks for its
// ports at Start.
class TestRouterPorts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aCopyBehindTheRouterBecomesPublic()
    {
        RouterLine router;
        VERIFY_NAMESPACES(router.net);
        QVERIFY2(router.startDaemon(), "miniupnpd did not answer");
        const HomeLine &line = router.line;
        OutsideHost outside(router.net, line);
        QVERIFY(outside.ready());
        TestBed bed;
        bed.setDirectories({outside.directory.baseUrl()});
        Timings timings = bed.timings();
        // This one interval goes back to the default of Timings; the others keep the test bed's
        // values.
        timings.refreshPublic = Timings().refreshPublic;
        bed.setTimings(timings);
        Node *alice = bed.addNode(line.outsideHost(), QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY_WITH_TIMEOUT(alice->state().Started(), 20000);

        // Bob, at home with default settings, shares a file and hosts a board.
        CopyProcess bob(outside.dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        // 52,428,800 bytes. With random content a lost, repeated or shifted block would show when
        // the whole file is compared after the download.
        const QByteArray big = randomBytes(50 * 1024 * 1024, 27);
        writeFile(bob.sharedFolder() + QStringLiteral("big.bin"), big);
        const QString ini = outside.dir.filePath(QStringLiteral("bob/orvane.ini"));
        // The two keys are appended, so they fall into whichever section ends the existing file.
        // This has to happen before the start, when the copy reads its settings.
        writeFile(ini, fileBytes(ini) + "board=1\r\nboard_msg=home\r\n");
        // Bob gets the offset of the test bed because Alice calls him on the same port numbers.
        // The other tests pass none and expect the ports of offset 0.
        const int offset = bed.portOffset();
        QVERIFY(bob.start(router.net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl(), offset));
        QTRY_COMPARE_WITH_TIMEOUT(bob.state(), QStringLiteral("running"), 60000);

        // It maps every port, is checked from outside, and says so.
        const QString said = QStringLiteral("Router mapped ports %1 as %2: reachable").arg(portsText(offset), line.routerOutside());
        const QJsonObject state = bob.api("GET", QStringLiteral("/state")).body;
        const QJsonObject routerState = state.value(QStringLiteral("router")).toObject();
        QCOMPARE(routerState.value(QStringLiteral("line")).toString(), said);
        QCOMPARE(routerState.value(QStringLiteral("result")).toString(), QStringLiteral("reachable"));
        QCOMPARE(routerState.value(QStringLiteral("protocol")).toString(), QStringLiteral("UPnP"));
        QVERIFY(state.value(QStringLiteral("public")).toBool());
        // Once public, the copy goes by the router's outside address and no longer by its own at
        // home.
        QCOMPARE(state.value(QStringLiteral("address")).toString(), line.routerOutside());
        QVERIFY2(bob.output().contains(said), qPrintable(bob.output()));
        // One mapping for each public port, eight in all.
        QCOMPARE(forwardsTo(router.net, line.insideHost()).size(), publicPorts(offset).size());

        // Alice sees a public user with a board at the router's address,
        // spoken to directly: no NetWork link.
        RecordTree::Node *bobNode = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((bobNode = alice->users().FindUserNode(bob.identifier())) != nullptr, 60000);
        QCOMPARE(bobNode->rec.Address, line.routerOutside());
        // The node is looked up again on every try and once more after the wait, so no pointer
        // taken before the user list changed is used after it.
        QTRY_COMPARE_WITH_TIMEOUT(alice->users().FindUserNode(bob.identifier())->image, int(Greeting::PublicBoard), 30000);
        bobNode = alice->users().FindUserNode(bob.identifier());

        // Explored, and a large file downloaded from it on port 721.
        alice->explorer().exploreAAClick(bobNode);
        // The list arrives some time after the click, and askFor reads it just once, so the file
        // has to be in it first.
        QTRY_VERIFY_WITH_TIMEOUT(alice->explorer().list().findByCaption(QStringLiteral("big.bin")), 30000);
        QVERIFY(askFor(alice, QStringLiteral("big.bin")));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(alice, QStringLiteral("big.bin")), Downloads::Completed, 120000);
        QVERIFY(fileBytes(alice->settings().downloads_folder + QStringLiteral("big.bin")) == big);

        // Called to chat, and its board joined.
        ChatCall call(alice->context(), QStringLiteral("bob"), line.routerOutside(), false);
        call.FormShow();
        QTRY_VERIFY_WITH_TIMEOUT(call.isUp(), 20000);
        BoardClient board(alice->context(), QStringLiteral("bob"), line.routerOutside(), bob.identifier());
        board.FormShow();
        QTRY_COMPARE_WITH_TIMEOUT(board.status(), QStringLiteral(" Connected To bob's Board"), 20000);
        // A copy reached through a link would hang below the local NetWork node. That node may be
        // missing altogether, so it is tested before its children are.
        QVERIFY(!alice->users().localNetWork() || alice->users().localNetWork()->children.empty());

        // Its Exit takes the mappings away.
        QVERIFY(bob.stop());
        // Read after the copy has ended, because releasing the mappings is part of its exit.
        QCOMPARE(forwardsTo(router.net, line.insideHost()), QStringList());
    }

    void aNatPmpRouterMapsThePortsToo()
    {
        // With UPnP off the copy has to fall back on NAT-PMP, and the test has to count the rules
        // on the router itself, as upnpc would get no answer.
        RouterLine router(false);
        VERIFY_NAMESPACES(router.net);
        QVERIFY2(router.startDaemon(), "miniupnpd did not start");
        const HomeLine &line = router.line;
        OutsideHost outside(router.net, line);
        QVERIFY(outside.ready());
        CopyProcess bob(outside.dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        QVERIFY(bob.start(router.net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(bob.state(), QStringLiteral("running"), 60000);
        const QJsonObject state = bob.api("GET", QStringLiteral("/state")).body;
        const QJsonObject routerState = state.value(QStringLiteral("router")).toObject();
        QCOMPARE(routerState.value(QStringLiteral("line")).toString(),
                 QStringLiteral("Router mapped ports %1 as %2: reachable").arg(portsText(0), line.routerOutside()));
        QCOMPARE(routerState.value(QStringLiteral("protocol")).toString(), QStringLiteral("NAT-PMP"));
        QVERIFY(state.value(QStringLiteral("public")).toBool());
        QCOMPARE(forwardingRules(router.net), publicPorts(0).size());
        QVERIFY(bob.stop());
        // The count falls from eight to none, so the exit releases mappings made over NAT-PMP too.
        QCOMPARE(forwardingRules(router.net), 0);
    }

    void withoutARouterTheCopyStaysPrivateAndSaysWhy()
    {
        RouterLine router;
        VERIFY_NAMESPACES(router.net);
        // The daemon ran and was stopped: nothing answers on the router now.
        QVERIFY2(router.startDaemon(), "miniupnpd did not answer");
        router.stopDaemon();
        const HomeLine &line = router.line;
        OutsideHost outside(router.net, line);
        QVERIFY(outside.ready());
        CopyProcess bob(outside.dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        QElapsedTimer started;
        // The clock starts before the process does, so the time covers its launch as well as the
        // search for a router.
        started.start();
        QVERIFY(bob.start(router.net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(bob.state(), QStringLiteral("running"), 60000);
        const QJsonObject state = bob.api("GET", QStringLiteral("/state")).body;
        const QJsonObject routerState = state.value(QStringLiteral("router")).toObject();
        qInfo("running as a private copy after %lld ms", qint64(started.elapsed()));
        // Much stricter than the 60 seconds allowed above: a home without such a router must not
        // wait long for its copy. The measured time is printed first, so a failed run shows it.
        QVERIFY(started.elapsed() < 10000);
        QCOMPARE(routerState.value(QStringLiteral("line")).toString(),
                 QStringLiteral("Router ports not opened: no UPnP or NAT-PMP router answered"));
        QCOMPARE(routerState.value(QStringLiteral("result")).toString(), QStringLiteral("no-router"));
        QVERIFY(!state.value(QStringLiteral("public")).toBool());
        QCOMPARE(state.value(QStringLiteral("address")).toString(), line.insideHost());
        QVERIFY(bob.output().contains(QStringLiteral("Router ports not opened: no UPnP or NAT-PMP router answered")));
    }

    void mappingsThatCarryNothingAreReleased()
    {
        RouterLine router;
        VERIFY_NAMESPACES(router.net);
        QVERIFY2(router.startDaemon(), "miniupnpd did not answer");
        const HomeLine &line = router.line;
        // The router maps, but a firewall in front of its rules lets
        // nothing in from outside.
        router.net.exec(RouterLine::Router(),
                        {"iptables-legacy", "-I", "FORWARD", "1", "-i", "to-pub", "-m", "conntrack", "--ctstate", "NEW",
                         "-j", "DROP"});
        // Checked again because the rule above was added after the first check. It is inserted at
        // place 1, ahead of the jump to the daemon's chain, and drops new connections from
        // outside; answers to connections that the copy opens still pass, so it can reach the
        // directory.
        VERIFY_NAMESPACES(router.net);
        OutsideHost outside(router.net, line);
        QVERIFY(outside.ready());
        CopyProcess bob(outside.dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        QVERIFY(bob.start(router.net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(bob.state(), QStringLiteral("running"), 60000);
        const QJsonObject state = bob.api("GET", QStringLiteral("/state")).body;
        const QJsonObject routerState = state.value(QStringLiteral("router")).toObject();
        QCOMPARE(routerState.value(QStringLiteral("line")).toString(),
                 QStringLiteral("Router mapped ports %1 as %2: not reachable from outside, released")
                     .arg(portsText(0), line.routerOutside()));
        QCOMPARE(routerState.value(QStringLiteral("result")).toString(), QStringLiteral("unreachable"));
        QVERIFY(!state.value(QStringLiteral("public")).toBool());
        QCOMPARE(state.value(QStringLiteral("address")).toString(), line.insideHost());
        // The list is polled for up to ten seconds, so the router may take a moment to drop the
        // last mapping.
        QTRY_COMPARE_WITH_TIMEOUT(forwardsTo(router.net, line.insideHost()), QStringList(), 10000);
    }

    void aPortHeldByAnotherHostKeepsTheCopyPrivate()
    {
        RouterLine router;
        VERIFY_NAMESPACES(router.net);
        QVERIFY2(router.startDaemon(), "miniupnpd did not answer");
        const HomeLine &line = router.line;
        OutsideHost outside(router.net, line);
        QVERIFY(outside.ready());
        // Another host at home holds the board's port, one of the last asked.
        const QString board = QString::number(portNumber(Port::Board, 0));
        // The request comes from the other host itself, since secure_mode would refuse a mapping
        // made on its behalf. Because the board's port is asked for late, the refusal finds
        // earlier mappings to take back; a refusal of the first port would leave nothing to undo.
        const QString mapped = outputIn(router.net.name(Other), {"upnpc", "-e", "other", "-a", OtherHost, board, board, "TCP"});
        // Without this mapping the copy would meet no refusal, so the test stops here and shows
        // what upnpc printed.
        QVERIFY2(forwardsTo(router.net, OtherHost).size() == 1, qPrintable(mapped));

        CopyProcess bob(outside.dir.filePath(QStringLiteral("bob")), QStringLiteral("bob"));
        QVERIFY(bob.start(router.net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(bob.state(), QStringLiteral("running"), 60000);
        const QJsonObject state = bob.api("GET", QStringLiteral("/state")).body;
        const QJsonObject routerState = state.value(QStringLiteral("router")).toObject();
        // The text names both the refused port and the host that holds it, so the user can tell
        // which machine to look at.
        QCOMPARE(routerState.value(QStringLiteral("line")).toString(),
                 QStringLiteral("Router ports not opened: the router refused port %1: already mapped to %2").arg(board, OtherHost));
        QCOMPARE(routerState.value(QStringLiteral("result")).toString(), QStringLiteral("refused"));
        QVERIFY(!state.value(QStringLiteral("public")).toBool());
        QCOMPARE(state.value(QStringLiteral("address")).toString(), line.insideHost());
        // All or none: the ports mapped before the refusal went again; the
        // other host keeps its own.
        QCOMPARE(forwardsTo(router.net, line.insideHost()), QStringList());
        QCOMPARE(forwardsTo(router.net, OtherHost).size(), 1);
    }
};

// The guiless main creates a QCoreApplication, so the node, the chat call and the board client
// that run in this process must do without widgets.
QTEST_GUILESS_MAIN(TestRouterPorts)
#include "tst_routerports.moc"
