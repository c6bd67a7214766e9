// How closely three downloads keep to a rate limit, and what the limit
// costs. An owner copy and a downloader copy run in this process on
// loopback (plain text); three downloads run at once, first without a
// limit (the baseline: its speed and its CPU per GiB), then under the
// owner's upload limit, then under the downloader's download limit. Each
// limited run is measured by the bytes on the downloader's disk over a
// window after a warm-up: the rate in all against the limit, the spread
// between the three, the process's CPU per GiB moved, and how late the
// window thread ran a 10 ms timer meanwhile.
//
//   bench_ratelimit [--limit MB/s] [--seconds N] [--dir FOLDER]
#include "BenchCommon.h"
#include "app/core/Node.h"
#include "app/core/PrivateFiles.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QString OwnerAddress = QStringLiteral("127.0.1.3");
const QString DownloaderAddress = QStringLiteral("127.0.1.2");
const QStringList Names{QStringLiteral("one.bin"), QStringLiteral("two.bin"), QStringLiteral("three.bin")};
constexpr int WarmUpMs = 2000;
constexpr qint64 SmallestFile = 256 * 1024 * 1024;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

std::unique_ptr<Node> makeNode(const QString &address, int portOffset, const QString &folder)
{
    NodeConfig config;
    config.address = QHostAddress(address);
    config.portOffset = portOffset;
    config.profileDir = folder;
    config.directories = {QStringLiteral("http://127.0.0.1:1/")}; // the copies are told of each other
    PrivateFiles::makeFolder(folder); // as the program makes a profile
    QDir().mkpath(folder + QStringLiteral("/shared"));
    QDir().mkpath(folder + QStringLiteral("/downloads"));
    auto node = std::make_unique<Node>(config);
    node->create();
    node->settings().shared_folder = folder + QStringLiteral("/shared/");
    node->settings().downloads_folder = folder + QStringLiteral("/downloads/");
    node->settings().encryption = QStringLiteral("off");
    node->settings().downloads_at_once = 0;
    return node;
}

struct Run {
    double rate = 0;      // bytes per second, all three
    double least = 0;     // of one
    double most = 0;
    double cpuPerGiB = 0; // seconds
    double cpuShare = 0;  // of one core
    double lateMs = 0;
};

class Bench
{
public:
    Bench(Node &owner, Node &downloader)
        : m_owner(owner)
        , m_downloader(downloader)
    {
    }

    // The three downloads from start to end, without a limit.
    Run whole(qint64 size)
    {
        Downloads &d = m_downloader.downloads();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const QList<quint64> rows = start(size);
        waitFor([&] {
            return std::all_of(rows.begin(), rows.end(),
                               [&](quint64 id) { return d.status(d.list().find(id)) == Downloads::Completed; });
        }, 600000);
        Run run;
        run.rate = 3.0 * double(size) / (clock.nsecsElapsed() / 1e9);
        run.cpuPerGiB = (cpuSeconds() - cpuBefore) / (3.0 * double(size) / (1 << 30));
        d.dwcleanClick();
        for (const QString &name : Names)
            QFile::remove(m_downloader.settings().downloads_folder + name);
        return run;
    }

    // The three downloads, measured over `windowMs` after the warm-up; then cancelled.
    Run measure(qint64 size, int windowMs)
    {
        Downloads &d = m_downloader.downloads();
        const QList<quint64> rows = start(size);
        waitFor([&] {
            return std::all_of(rows.begin(), rows.end(),
                               [&](quint64 id) { return d.status(d.list().find(id)) == Downloads::Downloading; });
        }, 20000);
        runFor(WarmUpMs);
        LatencyProbe probe;
        QElapsedTimer clock;
        const QList<qint64> before = bytes(rows);
        const double cpuBefore = cpuSeconds();
        clock.start();
        probe.start();
        runFor(windowMs);
        probe.stop();
        const QList<qint64> after = bytes(rows);
        const double cpu = cpuSeconds() - cpuBefore;
        const double seconds = clock.nsecsElapsed() / 1e9;

        Run run;
        run.least = 1e300;
        qint64 moved = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const double one = double(after[i] - before[i]) / seconds;
            run.least = std::min(run.least, one);
            run.most = std::max(run.most, one);
            moved += after[i] - before[i];
        }
        run.rate = double(moved) / seconds;
        run.cpuPerGiB = moved > 0 ? cpu / (double(moved) / (1 << 30)) : 0;
        run.cpuShare = cpu / seconds;
        run.lateMs = probe.maxMs();
        for (quint64 id : rows)
            d.Cancel1Click(id);
        waitFor([&] { return d.list().count() == 0; }, 20000);
        return run;
    }

private:
    QList<quint64> start(qint64 size)
    {
        const RecordTree::Node *owner = m_downloader.users().FindUserNode(m_owner.settings().machine_id);
        QList<quint64> rows;
        for (const QString &name : Names)
            if (const ReportModel::Row *row =
                    m_downloader.downloads().downloadUserFile(*owner, QStringLiteral("\\") + name, size))
                rows << row->id;
        return rows;
    }

    QList<qint64> bytes(const QList<quint64> &rows) const
    {
        QList<qint64> all;
        const QString folder = m_downloader.settings().downloads_folder;
        for (quint64 id : rows) {
            const ReportModel::Row *row = m_downloader.downloads().list().find(id);
            all << (row ? QFileInfo(DownloadNames::localPath(folder, row->rec.TempName)).size() : 0);
        }
        return all;
    }

    Node &m_owner;
    Node &m_downloader;
};

void print(const char *what, const Run &run, double limit, const Run &baseline)
{
    const double mb = 1e6;
    std::printf("%-34s %8.2f MB/s in all (%5.1f %% of %.1f), each %.2f-%.2f MB/s (spread %.2f), "
                "CPU %.2f s/GiB (%.2fx the baseline; %.1f %% of a core), window thread late at most %.0f ms\n",
                what, run.rate / mb, 100 * run.rate / limit, limit / mb, run.least / mb, run.most / mb,
                run.least > 0 ? run.most / run.least : 0, run.cpuPerGiB,
                baseline.cpuPerGiB > 0 ? run.cpuPerGiB / baseline.cpuPerGiB : 0, 100 * run.cpuShare, run.lateMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    double limitMB = 20;
    int seconds = 10;
    QString base = QDir::tempPath();
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--limit"))
            limitMB = args.value(++i).toDouble();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--dir"))
            base = args.value(++i);
    }
    const double limit = limitMB * 1e6;
    const int kib = int(limit / 1024);

    QTemporaryDir work(base + QStringLiteral("/bench_ratelimit-XXXXXX"));
    const int portOffset = 30000 + int(QRandomGenerator::global()->bounded(20000));
    std::unique_ptr<Node> owner = makeNode(OwnerAddress, portOffset, work.path() + QStringLiteral("/owner"));
    std::unique_ptr<Node> downloader = makeNode(DownloaderAddress, portOffset, work.path() + QStringLiteral("/downloader"));
    // Sparse: the source takes no room, and reading it costs the same as any file's pages in memory.
    const qint64 size = std::max(SmallestFile, qint64(limit * (seconds + WarmUpMs / 1000.0 + 4)));
    for (const QString &name : Names) {
        QFile file(owner->settings().shared_folder + name);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return std::fprintf(stderr, "cannot make %s\n", qPrintable(file.fileName())), 1;
    }
    owner->goClick();
    downloader->goClick();
    if (!waitFor([&] { return owner->listeners().isListening(Port::Transfer); }, 10000))
        return std::fprintf(stderr, "the owner did not start\n"), 1;
    owner->users().AddUserNode({DownloaderAddress, QStringLiteral("downloader"), QString(), 1, QStringLiteral("#"),
                                downloader->settings().machine_id, QString()});
    downloader->users().AddUserNode({OwnerAddress, QStringLiteral("owner"), QString(), 1, QStringLiteral("#"),
                                     owner->settings().machine_id, QString()});

    Bench bench(*owner, *downloader);
    std::printf("three downloads at once, %.0f MB/s limit, %d s windows after %d s\n", limitMB, seconds,
                WarmUpMs / 1000);
    const Run baseline = bench.whole(size);
    std::printf("%-34s %8.2f MB/s in all, CPU %.2f s/GiB\n", "no limit (baseline)", baseline.rate / 1e6,
                baseline.cpuPerGiB);

    owner->settings().upload_limit = kib;
    owner->applySettings();
    print("the owner's upload limit", bench.measure(size, seconds * 1000), kib * 1024.0, baseline);
    owner->settings().upload_limit = 0;
    owner->applySettings();

    downloader->settings().download_limit = kib;
    downloader->applySettings();
    print("the downloader's download limit", bench.measure(size, seconds * 1000), kib * 1024.0, baseline);
    return 0;
}
