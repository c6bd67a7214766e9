// A whole folder from a member behind a real address translator: its
// listings come over the member's link, its files by reversed deliveries
// through the router, each in its relative place. The public copy (with the
// directory) runs on the public host in this process, the member as a real
// orvane process behind the router.
#include "app/core/MachineId.h"
#include "link/core/LinkHost.h"
#include "net/core/Greeting.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/FolderDownload.h"
#include "transfer/core/FolderDownloads.h"
#include "testbed/AlbumFolder.h"
#include "testbed/Files.h"
#include "testbed/Namespaces.h"
#include "testbed/OutsideHost.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

namespace {

// Counts afresh on each call, so a wait can poll it; a comparison adds 1 for a completed row and 0
// for any other.
int completed(Node *node)
{
    const ReportModel &list = node->downloads().list();
    int n = 0;
    for (int i = 0; i < list.count(); ++i)
        n += node->downloads().status(list.rowAt(i)) == Downloads::Completed;
    return n;
}

} // namespace

// Needs network namespaces and the tools named below, since the router is a real one made of
// kernel rules.
class TestMemberFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aMembersFolderComesThroughTheRouter()
    {
        Namespaces net(QStringLiteral("mf"), {QStringLiteral("ip"), QStringLiteral("iptables"), QStringLiteral("tc")});
        HomeLine line;
        line.build(net);
        VERIFY_NAMESPACES(net);
        OutsideHost outside(net, line);
        QVERIFY(outside.ready());
        TestBed bed;
        bed.setDirectories({outside.directory.baseUrl()});
        // The member runs with the program's own timings: alice must not
        // sweep it out between two of its polls.
        Timings timings = bed.timings();
        // Only this timing goes back to the program's default; the rest stay as the test bed has
        // them. It is set before alice is added.
        timings.refreshPublic = Timings().refreshPublic;
        bed.setTimings(timings);
        Node *alice = bed.addNode(line.outsideHost(), QStringLiteral("alice"));
        alice->goClick();
        // She has to be on line before the member starts, so that the directory can already name
        // her to it.
        QTRY_VERIFY_WITH_TIMEOUT(alice->state().Started(), 20000);

        const QString profile = outside.dir.filePath(QStringLiteral("member"));
        QVERIFY(QDir(profile).mkpath(QStringLiteral("shared")));
        QVERIFY(QDir(profile).mkpath(QStringLiteral("downloads")));
        // Maps each file's path below the shared folder to its bytes; the comparison at the end
        // uses the same paths below alice's downloads folder.
        const QMap<QString, QByteArray> album = makeAlbum(profile + QStringLiteral("/shared/"));
        QCOMPARE(album.size(), 200);
        const QByteArray folder = QFile::encodeName(profile);
        writeFile(profile + QStringLiteral("/orvane.ini"), "[user_config]\r\nnick_name=tester\r\nshared_folder=" + folder
                                                               + "/shared/\r\ndownloads_folder=" + folder
                                                               + "/downloads/\r\nsave_log=1\r\n");
        // Worked out here from the profile path, so the member can be recognised without asking
        // it. The same path must go to --profile below.
        const QString memberId = MachineId::make_machine_id(profile);
        QProcess member;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This member runs the program with its windows, unlike a headless copy, so Qt needs a
        // platform that draws without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        member.setProcessEnvironment(env);
        member.setProcessChannelMode(QProcess::ForwardedChannels);
        // The ip command replaces itself with the program once it is inside the namespace, so
        // killing this process ends the member itself. --start does what a click on Start would
        // do.
        member.start(QStringLiteral("ip"), {"netns", "exec", net.name(HomeLine::Inside), QStringLiteral(ORVANE_BINARY),
                                            "--profile", profile, "--address", line.insideHost(), "--port-offset",
                                            QString::number(bed.portOffset()), "--directory",
                                            outside.directory.baseUrl(), "--start"});
        QVERIFY(member.waitForStarted(10000));
        // Runs on each way out, including the early return of a failed check, and before the
        // process object, the test bed and the directory are destroyed.
        const auto stop = qScopeGuard([&] {
            member.kill();
            member.waitForFinished(10000);
        });

        // It checks in and greets; invited, it links in at its next poll.
        RecordTree::Node *tester = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tester = alice->users().FindUserNode(memberId)) != nullptr, 60000);
        QCOMPARE(tester->image, int(Greeting::ReachesUs));
        alice->linkHost().lanaddClick(tester);
        // Looks the member up by its id on each try instead of trusting the pointer from before
        // the invitation, and allows for the NetWork group not existing yet.
        const auto linked = [&] {
            RecordTree::Node *node = alice->users().FindUserNode(memberId);
            return node && alice->users().localNetWork() && node->parent == alice->users().localNetWork();
        };
        QTRY_VERIFY_WITH_TIMEOUT(linked(), 120000);
        // Fetched again for the same reason: from here on the node in its new place is needed.
        tester = alice->users().FindUserNode(memberId);

        Explorer &explorer = alice->explorer();
        alice->linkHost().exploreKKClick(tester);
        // The root is there as soon as the click returns, but its children are complete only once
        // ListingDone is set.
        RecordTree::Node *root = explorer.newestRootOf(*tester);
        QVERIFY(root);
        QTRY_VERIFY_WITH_TIMEOUT(root->rec.ListingDone, 20000);
        RecordTree::Node *albumNode = nullptr;
        // Looks at the top level of the shared folder only, where the album lies.
        for (const auto &child : root->children)
            if (child->text == QLatin1String("Album"))
                albumNode = child.get();
        QVERIFY(albumNode);
        explorer.downloadFolderClick(albumNode);
        // The walk just started is the last in the list.
        const FolderDownload *walk = alice->folderDownloads().walks().constLast();
        QTRY_COMPARE_WITH_TIMEOUT(int(walk->state()), int(FolderDownload::State::Done), 60000);
        // A finished walk means that all listings were read and 200 downloads entered, not that
        // the files have arrived; that is waited for next, with a longer limit.
        QCOMPARE(walk->rows().size(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(completed(alice), 200, 240000);

        const QString downloads = alice->settings().downloads_folder;
        for (auto it = album.cbegin(); it != album.cend(); ++it)
            QVERIFY2(fileBytes(downloads + it.key()) == it.value(), qPrintable(it.key()));
        // Folders and files together must be all there is, so a leftover temporary file or a file
        // in the wrong place fails the test even when all contents match.
        QStringList expected = albumFolders();
        expected << album.keys();
        expected.sort();
        QCOMPARE(entriesBelow(downloads), expected);
    }
};

QTEST_GUILESS_MAIN(TestMemberFolder)
#include "tst_memberfolder.moc"
