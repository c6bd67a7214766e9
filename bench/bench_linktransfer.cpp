// A download from a NetWork member (the member connects to the downloader's
// port 722 and delivers the file) against an on-line download of the same
// file from the same copy (the downloader connects to port 721), in the same
// run on loopback, rounds interleaved after one warm-up of each.
//
// The member is a second process (this program started with --serve-member):
// a private copy that polls the downloader until its link is up. The
// downloader is a public copy in this process that invites it.
//
//   bench_linktransfer [--size MiB] [--rounds N] [--dir FOLDER]
#include "BenchCommon.h"
#include "app/core/Node.h"
#include "link/core/LinkPool.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/PollCycle.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "link/core/LinkHost.h"
#include "share/core/Explorer.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <cstdio>
#include <vector>

namespace {

// Both copies run with the same port offset, so it is the two loopback addresses that tell them
// apart.
const QString DownloaderAddress = QStringLiteral("127.0.1.2"); // public
const QString MemberAddress = QStringLiteral("127.0.0.3");     // private
// The member process takes this as its machine id, and the downloader uses the same value for the
// member's user node, the temp name and the explorer rows, so both sides must agree on it.
const QString MemberId = QStringLiteral("3F0000BEEF");

// Keeps this thread's events running while it waits, since the node's work depends on them. `done`
// is called many times and once more after the timeout, so a condition met at the last moment
// still counts.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

Node *makeNode(const QString &address, int portOffset, const QString &profile, const QString &shared,
               const QString &downloads)
{
    // The settings are filled in after create() and before the caller's goClick(). Folders are
    // passed without a trailing slash, which is added here. The caller owns the node.
    NodeConfig config;
    config.address = QHostAddress(address);
    config.portOffset = portOffset;
    config.profileDir = profile;
    config.directories = {QStringLiteral("http://127.0.0.1:1/")}; // no directory: the copies know each other
    auto *node = new Node(config);
    node->create();
    node->settings().shared_folder = shared + QLatin1Char('/');
    node->settings().downloads_folder = downloads + QLatin1Char('/');
    node->settings().max_up = 10;
    return node;
}

int serveMember(const QStringList &args)
{
    // --serve-member PORT-OFFSET SHARED PROFILE DOWNLOADER-ID
    Node *node = makeNode(MemberAddress, args.value(0).toInt(), args.value(2), args.value(1), args.value(2));
    // Set before goClick(), so the copy starts under the id the downloader already holds for it.
    node->settings().machine_id = MemberId;
    node->goClick();
    if (!waitFor([&] { return node->listeners().isListening(Port::Control); }, 10000))
        return std::fprintf(stderr, "member: did not start\n"), 1;
    node->users().AddUserNode({DownloaderAddress, QStringLiteral("downloader"), QString(), Greeting::PublicUser,
                               QStringLiteral("#"), args.value(3), QString()});
    // The parent waits for the first output on this pipe before it goes on. Without the flush the
    // line could stay in the buffer, as stdout to a pipe is not line-buffered.
    std::printf("listening\n");
    std::fflush(stdout);
    // Polls until the downloader's invitation is answered and the link is up.
    QTimer poll;
    // The timer is not stopped once a connection is up; a tick then just returns. If no connection
    // is up at a later tick, polling resumes by itself.
    QObject::connect(&poll, &QTimer::timeout, node, [&] {
        for (const PeerSocket *s : node->linkPool().connections())
            if (s->isUp())
                return;
        node->pollCycle().PollPeers();
    });
    poll.start(200);
    // Nothing here ends this loop; the parent kills the process when the rounds are over.
    return QCoreApplication::exec();
}

// One download to its end: seconds, or a negative number when it did not complete.
double timed(Node *node, const std::function<ReportModel::Row *()> &start, const QString &out, qint64 size)
{
    Downloads &d = node->downloads();
    QElapsedTimer clock;
    clock.start();
    ReportModel::Row *row = start();
    if (!row)
        return -1;
    // The id is kept instead of the row pointer, and the row is looked up again at each check, as
    // the list can change while events run.
    const quint64 id = row->id;
    waitFor([&] {
        const QString s = d.status(d.list().find(id));
        return s == Downloads::Completed || s == Downloads::Error || s == Downloads::Disconnected;
    }, 600000);
    // Read before the size check and the cleanup, so neither counts towards the time.
    const double seconds = clock.nsecsElapsed() / 1e9;
    const bool ok = d.status(d.list().find(id)) == Downloads::Completed
        && QFileInfo(out + QStringLiteral("/big.bin")).size() == size;
    d.dwcleanClick();
    // Each run writes the same file name. A file left from the run before could satisfy the size
    // check of the next one.
    QFile::remove(out + QStringLiteral("/big.bin"));
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--serve-member"))
        return serveMember(args.mid(1));

    qint64 sizeMiB = 1024;
    int rounds = 5;
    QString base = QDir::tempPath();
    // Each option takes the next argument by moving `i` on; unknown arguments are skipped.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--size"))
            sizeMiB = args.value(++i).toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--dir"))
            base = args.value(++i);
    }
    const qint64 size = sizeMiB * 1024 * 1024;
    // 2047 MiB is 2,146,435,072 bytes and fits; 2048 MiB is 2,147,483,648, one more than a qint32
    // holds. The casts to qint32 further down rely on this check.
    if (size > std::numeric_limits<qint32>::max())
        return std::fprintf(stderr, "sizes are 32-bit on the wire: at most 2047 MiB\n"), 1;

    QTemporaryDir work(base + QStringLiteral("/bench_linktransfer-XXXXXX"));
    const QString source = work.path() + QStringLiteral("/source");
    const QString out = work.path() + QStringLiteral("/out");
    const QString empty = work.path() + QStringLiteral("/empty");
    for (const QString &f : {source, out, empty, work.path() + QStringLiteral("/member"),
                             work.path() + QStringLiteral("/downloader")})
        QDir().mkpath(f);
    std::printf("making %lld MiB in %s ...\n", static_cast<long long>(sizeMiB), qPrintable(work.path()));
    std::fflush(stdout);
    if (!makeFile(source + QStringLiteral("/big.bin"), size, 7))
        return std::fprintf(stderr, "cannot write the source file\n"), 1;

    // A random offset from 30000 to 49999 makes a clash with another run unlikely. The member gets
    // the same number on its command line.
    const int portOffset = 30000 + int(QRandomGenerator::global()->bounded(20000));
    Node *downloader = makeNode(DownloaderAddress, portOffset, work.path() + QStringLiteral("/downloader"), empty, out);
    downloader->goClick();
    // The downloader has to be listening, and the member invited, before the second process
    // starts, because that process begins polling as soon as it is up.
    if (!waitFor([&] { return downloader->listeners().isListening(Port::LinkTransfer); }, 10000))
        return std::fprintf(stderr, "the downloader did not start\n"), 1;
    RecordTree::Node *member = downloader->users().AddUserNode(
        {MemberAddress, QStringLiteral("member"), QString(), Greeting::ReachesUs, QStringLiteral("#"), MemberId,
         QString()});
    downloader->linkHost().lanaddClick(member);

    QProcess memberProcess;
    // The member's errors go straight to this program's stderr, while its stdout stays readable
    // here for the "listening" line.
    memberProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    memberProcess.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--serve-member"), QString::number(portOffset), source,
                         work.path() + QStringLiteral("/member"), downloader->settings().machine_id});
    if (!memberProcess.waitForReadyRead(20000))
        return std::fprintf(stderr, "the member did not start\n"), 1;
    // The link counts as made when the member's node has been moved under the local NetWork node
    // of the users tree.
    if (!waitFor([&] { return member->parent == downloader->users().localNetWork(); }, 20000))
        return std::fprintf(stderr, "the member did not link in\n"), 1;

    const QString temp = DownloadNames::tempName(qint32(size), MemberId, QStringLiteral("big.bin"));
    auto onLine = [&] {
        return downloader->downloads().StartDownload(MemberAddress, QStringLiteral("\\big.bin"),
                                                     QStringLiteral("big.bin"), nullptr, qint32(size), temp,
                                                     QStringLiteral("member"), MemberId);
    };
    // As the explorer asks: a file row of the member's folder, listed over its link.
    auto reversed = [&] {
        // Builds by hand the folder root and file row that a click in the explorer would act on.
        // ViaLink and the member's own Link mark the folder as reached over the link, which sets
        // this download apart from the on-line one. The Link is read afresh on each run.
        Explorer &explorer = downloader->explorer();
        RecordTree::Node *root = explorer.AddFolderRoot(MemberAddress, QStringLiteral("member"), false);
        root->rec.MachineId = MemberId;
        root->rec.MissCount = Explorer::ViaLink;
        root->rec.Link = member->rec.Link;
        ReportModel::Row *file = explorer.list().addRow(QStringLiteral("big.bin"), Downloads::FileImage,
                                                        {QString::number(size)});
        file->rec.OwnerId = MemberId;
        file->rec.RemotePath = QStringLiteral("\\big.bin");
        file->rec.Host = MemberAddress;
        return downloader->downloads().explo_lv_click(*file, *root);
    };

    // The results are dropped, so first-time costs such as filling the file cache fall outside the
    // measured rounds.
    timed(downloader, onLine, out, size); // warm-up
    timed(downloader, reversed, out, size);
    std::vector<double> onLineRuns, reversedRuns;
    for (int r = 0; r < rounds; ++r) {
        onLineRuns.push_back(timed(downloader, onLine, out, size));
        reversedRuns.push_back(timed(downloader, reversed, out, size));
    }
    auto show = [&](const char *name, const std::vector<double> &runs) {
        const double m = median(runs);
        // Decimal gigabytes: 1024 MiB in 0.50 s shows as 2.15 GB/s. A median that is not positive
        // comes from failed runs and shows 0.
        std::printf("  %-28s median %6.2f s  %6.2f GB/s   runs:", name, m, m > 0 ? size / m / 1e9 : 0.0);
        for (double v : runs)
            std::printf(" %.2f", v);
        std::printf("\n");
    };
    std::printf("\n%lld MiB on loopback, %d rounds (a negative time is a download that failed):\n",
                static_cast<long long>(sizeMiB), rounds);
    show("on-line (port 721)", onLineRuns);
    show("reversed (port 722)", reversedRuns);
    const bool allDone = std::all_of(onLineRuns.begin(), onLineRuns.end(), [](double v) { return v > 0; })
        && std::all_of(reversedRuns.begin(), reversedRuns.end(), [](double v) { return v > 0; });
    // The size is the same on both sides, so the throughput ratio is the inverse ratio of the
    // times: medians of 2.0 s on-line and 2.5 s reversed give 80 %.
    if (allDone)
        std::printf("  reversed / on-line throughput: %.0f %%\n", 100.0 * median(onLineRuns) / median(reversedRuns));
    else
        std::printf("  some downloads failed: no ratio\n");
    // Waiting for the end of the process matters because the temporary folder, which holds the
    // member's profile and source file, is removed when main returns.
    memberProcess.kill();
    memberProcess.waitForFinished();
    delete downloader;
    return allDone ? 0 : 1;
}
