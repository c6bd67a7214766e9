// The directory under load: check-ins per second with many copies listed,
// against a GET of the base address (the HTTP layer's ceiling) in the same
// run, driven by wrk; the service's memory before and after.
// Usage: bench_directory [LISTED [SECONDS [CONNECTIONS]]]
//        (default 10000 listed copies, 3 s per run, 20 connections)
#include "directory/DirectoryService.h"
#include "directory/SqliteDirectoryStore.h"
#include "net/core/DirectoryCodec.h"

#include "BenchCommon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// Three rates give a median that is one real run's rate: of 900, 1000 and 1400 it is 1000, so a
// single disturbed run does not move the result.
constexpr int Runs = 3;
// Listed copy i has the address FirstAddress + i; the store is filled and the script draws from
// this same range, so a check-in hits a copy already listed. With 10000 copies the last one is
// 10.0.39.15.
constexpr quint32 FirstAddress = 0x0A000000; // 10.0.0.0

// The service as a child process on a free loopback port.
class Service
{
public:
    // Asks for port 0, so the system picks a free one, and learns the number from the first line
    // the service prints. False when the process does not start, stays silent for 10 seconds or
    // prints no port.
    bool start(const QString &db, int maxListed)
    {
        m_process.setProgram(QStringLiteral(ORVANE_DIRECTORY_BINARY));
        m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db,
                                QStringLiteral("--max-list"), QString::number(maxListed),
                                // wrk calls from one address: as a proxy it names each copy's own.
                                QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")});
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return false;
        const QByteArray line = m_process.readLine().trimmed();
        m_port = line.mid(line.lastIndexOf(':') + 1).toUShort();
        return m_port != 0;
    }
    ~Service()
    {
        // Waits for the process to end after asking it to, because the next pass of main starts
        // another service on the same database file.
        m_process.terminate();
        m_process.waitForFinished();
    }
    quint16 port() const { return m_port; }
    // Resident and peak resident memory, in KiB.
    std::pair<qint64, qint64> memory() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        // Either figure stays -1 when the file cannot be read or has no such line.
        qint64 rss = -1, peak = -1;
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                // Both keys are six characters long, hence mid(6): "VmRSS:   5124 kB" leaves "5124
                // kB", whose first word is the number.
                if (line.startsWith("VmRSS:"))
                    rss = line.mid(6).trimmed().split(' ').value(0).toLongLong();
                if (line.startsWith("VmHWM:"))
                    peak = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
        return {rss, peak};
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Requests per second of one wrk run, and how many answers were not 200.
struct Load
{
    double perSecond = 0;
    qint64 failed = 0;
};

// Runs wrk to its end, for at most two minutes, and picks the figures out of its printed report. A
// report without a rate line, or a wrk that did not start, counts as 0 requests per second.
Load runWrk(const QString &wrk, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wrk, arguments);
    process.waitForFinished(120000);
    const QString out = QString::fromLocal8Bit(process.readAll());
    Load load;
    const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    load.perSecond = rate.hasMatch() ? rate.captured(1).toDouble() : 0;
    // wrk prints these two lines when it has something to count, so a line that is absent adds
    // nothing.
    for (const QString &key : {QStringLiteral("Non-2xx or 3xx responses:\\s+(\\d+)"),
                               QStringLiteral("Socket errors:.*timeout (\\d+)")}) {
        const QRegularExpressionMatch m = QRegularExpression(key).match(out);
        load.failed += m.hasMatch() ? m.captured(1).toLongLong() : 0;
    }
    return load;
}

// The median of Runs runs of `seconds` each over `connections` connections.
Load measure(const QString &wrk, const QStringList &target, int seconds, int connections)
{
    std::vector<double> rates;
    // Failures are added up over the runs while the rate is their median, so the two figures of
    // the returned Load cover different spans.
    qint64 failed = 0;
    for (int run = 0; run < Runs; ++run) {
        // One thread: the other core is the service's.
        const Load load = runWrk(wrk, QStringList{QStringLiteral("-t1"), QStringLiteral("-c%1").arg(connections),
                                                  QStringLiteral("-d%1s").arg(seconds)}
                                          + target);
        rates.push_back(load.perSecond);
        failed += load.failed;
    }
    return {median(rates), failed};
}

// Check-ins of copies already listed, picked at random, each from its own
// address as a trusted proxy forwards it: every one moves a copy to the top
// of the list.
QString checkInScript(const QString &folder, int listed)
{
    // Writes the script wrk loads, which builds a new request for each call, and returns its path,
    // or an empty string when the file cannot be written.
    const QString path = folder + QStringLiteral("/checkin.lua");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    // For n = 167772165 the request carries the scrambled digits of that number and the forwarded
    // address 10.0.0.5. Both ends of math.random are included, hence listed - 1. The space in "%
    // 256" must stay: without it QString::arg would take the percent sign and digits for a
    // placeholder.
    script.write(QStringLiteral("math.randomseed(7150)\n"
                                "local function scramble(s)\n"
                                "  return (s:gsub('.', function(c) return string.char(c:byte() + %1) end))\n"
                                "end\n"
                                "request = function()\n"
                                "  local n = %2 + math.random(0, %3)\n"
                                "  local from = string.format('%d.%d.%d.%d', math.floor(n / 16777216),\n"
                                "    math.floor(n / 65536) % 256, math.floor(n / 256) % 256, n % 256)\n"
                                "  return wrk.format('GET', '/orvlist?os=update_v09902&IDN=' .. scramble(tostring(n)),\n"
                                "                    {['X-Forwarded-For'] = from})\n"
                                "end\n")
                     .arg(DirectoryCodec::ScrambleOffset)
                     .arg(FirstAddress)
                     .arg(listed - 1)
                     .toUtf8());
    return path;
}

// A baseline of 0 prints a ratio of 0.00 instead of dividing by it. The note on failures appears
// when there were some.
void printLoad(const char *what, const Load &load, double baseline)
{
    std::printf("  %-44s %9.0f requests/s  (%.2f of GET /)%s\n", what, load.perSecond,
                baseline > 0 ? load.perSecond / baseline : 0.0,
                load.failed ? qPrintable(QStringLiteral("  %1 not answered 200").arg(load.failed)) : "");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int listed = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int connections = argc > 3 ? std::atoi(argv[3]) : 20;

    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    if (wrk.isEmpty()) {
        // A machine without wrk gets exit code 0: nothing was measured, but nothing failed either.
        std::printf("bench_directory: wrk is missing (Debian package wrk): not measured\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("directory.sqlite"));
    {
        // The store lives in its own block so that it is destroyed before the service opens the
        // same file.
        SqliteDirectoryStore store(db);
        if (!store.open())
            return std::fprintf(stderr, "cannot make the store: %s\n", qPrintable(store.errorString())), 1;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The copies get times one millisecond apart, oldest first: with 10000 of them from now -
        // 10000 to now - 1, so no two share a time.
        for (int i = 0; i < listed; ++i)
            store.record(FirstAddress + quint32(i), now - listed + i);
    }
    const QString script = checkInScript(dir.path(), listed);

    std::printf("directory with %d copies listed, wrk -t1 -c%d, median of %d runs of %d s\n", listed, connections,
                Runs, seconds);
    // Two passes, one with the service's default list length and one where the answer may hold
    // every listed copy; each starts a fresh process, so its memory figures begin anew.
    for (const int maxListed : {DirectoryService::DefaultMaxListed, listed}) {
        Service service;
        if (!service.start(db, maxListed))
            return std::fprintf(stderr, "the directory did not start\n"), 1;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(service.port());
        const auto before = service.memory();
        // Estimated at 12 bytes an entry and 16 around them: 10000 entries make 120016 bytes.
        std::printf("--max-list %d (answers of about %d bytes)\n", maxListed, maxListed * 12 + 16);
        // The base address comes first because its rate is the baseline of the three printed
        // lines, its own included, which therefore reads 1.00 whenever it was answered.
        const Load root = measure(wrk, {base + u'/'}, seconds, connections);
        const Load checkIn = measure(wrk, {QStringLiteral("-s"), script, base + u'/'}, seconds, connections);
        const auto afterCheckIns = service.memory();
        const Load list = measure(wrk, {base + QStringLiteral("/orvlist?os=09902")}, seconds, connections);
        const auto after = service.memory();
        printLoad("GET / (the HTTP ceiling)", root, root.perSecond);
        printLoad("check-in of a listed copy", checkIn, root.perSecond);
        printLoad("list only", list, root.perSecond);
        std::printf("  memory: %lld KiB resident before, %lld after the check-ins, %lld at the end (peak %lld)\n",
                    before.first, afterCheckIns.first, after.first, after.second);
    }
    return 0;
}
