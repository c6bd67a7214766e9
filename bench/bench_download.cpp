// Downloads of a 1 GiB file on loopback, against plain copies of the same
// file in the same run: socat with 128 KiB buffers over raw TCP, curl from
// python's http.server, and an rsync daemon. Every copy writes a file on
// disk in the same folder. Runs are interleaved after one warm-up of each.
// The same downloads go through the secure port too, from a second
// downloading copy that has pinned the owner's key (the first one has
// encryption off): their speed over the plain one's, and the peak memory of
// ten at once, on both sides. Encrypted downloads are checked (the digest
// of the whole file is compared at the end); the same download at the plain
// protocol's level, unchecked, is the baseline for what the check costs.
//
// Both copies are real: the owner is a second process (this program started
// with --serve-node) running a copy with its upload service on port 721, its
// upload limit raised to 10 for the ten downloads at once. With --raw-owner
// the owner is a lean raw uploader instead, to see the downloading side alone.
//
//   bench_download [--size MiB] [--rounds N] [--dir FOLDER] [--block BYTES]
//                  [--interval MS] [--sweep [--blocks B1,B2,...]] [--raw-owner]
//
// --sweep compares block sizes and step intervals of the download alone.
#include "BenchCommon.h"
#include "app/core/Node.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/SecureChannel.h"
#include "net/core/SecurePreamble.h"
#include "net/core/UsersTree.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString DownloaderAddress = QStringLiteral("127.0.1.2");
const QString SecureDownloaderAddress = QStringLiteral("127.0.1.4");
const QString OwnerAddress = QStringLiteral("127.0.1.3");
// The downloading copies list the owner under this id, and the key pinning, the temporary file
// names and StartDownload use it too.
const QString OwnerId = QStringLiteral("3F0000BEEF");
constexpr int UploadBlock = 256 * 1024;

// ---- the owner: a raw uploader of port 721 ---------------------------------

bool sendAll(int fd, const char *data, qint64 size)
{
    // A send may take fewer bytes than offered, so the loop moves on by what was taken.
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return; without it
    // the signal would end the whole uploader process.
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Serves one connection from greeting to close on a thread of its own: it sends GO_ON, collects
// the request, then answers with a 4-byte length and the file's bytes from the offset asked for.
// It owns fd and closes it on every path. The folder comes by value because the thread is detached
// from the server object.
void serveOne(int fd, QString folder)
{
    // sendAll takes any failed send for the end of the connection, so the socket has to block: a
    // full send buffer on a non-blocking one would look like an error.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    QByteArray request;
    if (sendAll(fd, "GO_ON", 5)) {
        char piece[4096];
        // A request can arrive in pieces, so they are gathered until the closing tag shows up. The
        // wait also ends after 30 seconds of silence, when the other side closes, or once 64 KiB
        // have come without that tag.
        while (!request.contains("</Z>") && request.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0)
                break;
            const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n <= 0)
                break;
            request.append(piece, n);
        }
    }
    // "<F>\big.bin</F><Z>4096</Z>" asks for big.bin from byte 4096. A missing or reversed pair of
    // tags skips the answer, and the connection is simply closed.
    const qsizetype f = request.indexOf("<F>"), fe = request.indexOf("</F>");
    const qsizetype z = request.indexOf("<Z>"), ze = request.indexOf("</Z>");
    if (f >= 0 && fe > f && z >= 0 && ze > z) {
        QString path = QString::fromLocal8Bit(request.mid(f + 3, fe - f - 3)).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const qint64 offset = request.mid(z + 3, ze - z - 3).toLongLong();
        QFile file(folder + QLatin1Char('/') + path);
        // Unbuffered, since each read already fills a block of UploadBlock bytes and a second
        // buffer would add a copy.
        if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && file.seek(offset)) {
            qint64 remaining = file.size() - offset;
            // The length sent is what remains after the offset, not the file's size, as a signed
            // 32-bit number with the low byte first. A whole 1 GiB file is 0x40000000 and goes out
            // as 00 00 00 40; the field holds at most 2147483647.
            const qint32 count = qint32(remaining);
            char head[4];
            for (int i = 0; i < 4; ++i)
                head[i] = char((quint32(count) >> (8 * i)) & 0xff);
            std::vector<char> buffer(UploadBlock);
            bool ok = sendAll(fd, head, 4);
            // A read that brings nothing ends the loop as a failed send does, so a file that
            // shrinks meanwhile cannot keep it going.
            while (ok && remaining > 0) {
                const qint64 n = file.read(buffer.data(), std::min<qint64>(UploadBlock, remaining));
                ok = n > 0 && sendAll(fd, buffer.data(), n);
                remaining -= n;
            }
        }
    }
    ::shutdown(fd, SHUT_WR);
    // Sending has been shut down but reading goes on until the other side closes or is silent for
    // 2 seconds. Closing with unread bytes waiting could reset the connection and lose data still
    // on its way.
    char sink[256];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

// Keeps Qt's sockets out of the sending path: Qt accepts the connections, and plain blocking calls
// on separate threads do the rest.
class RawUploader : public QTcpServer
{
public:
    explicit RawUploader(QString folder)
        : m_folder(std::move(folder))
    {
    }

protected:
    // No QTcpSocket is made for the descriptor, so serveOne takes it over. The thread gets its own
    // copy of the folder and is not waited for.
    void incomingConnection(qintptr descriptor) override
    {
        std::thread(serveOne, int(descriptor), m_folder).detach();
    }

private:
    QString m_folder;
};

// The owner's process: sets up a Node from the arguments, waits until its ports are open, tells
// the parent with one line on stdout and then serves until the parent kills it. It returns 1 if
// the ports stay closed.
int serveNode(const QStringList &args)
{
    // --serve-node ADDRESS PORT-OFFSET SHARED PROFILE (REQUESTER-ID REQUESTER-ADDRESS)...
    NodeConfig config;
    config.address = QHostAddress(args.value(0));
    config.portOffset = args.value(1).toInt();
    config.profileDir = args.value(3);
    config.directories = {QStringLiteral("http://127.0.0.1:1/")}; // no directory: only the listeners matter
    Node node(config);
    node.create();
    // The folders and the upload limit are set after create and before goClick, after which the
    // ports are awaited.
    node.settings().shared_folder = args.value(2) + QLatin1Char('/');
    node.settings().downloads_folder = args.value(3) + QLatin1Char('/');
    node.settings().max_up = 10;
    node.goClick();
    // From the fifth argument on they come in pairs of id and address, so the two downloading
    // copies are read at i = 4 and i = 6. An id without an address at the end is left out.
    for (int i = 4; i + 1 < args.size(); i += 2)
        node.users().AddUserNode({args.value(i + 1), QStringLiteral("downloader"), QString(), 1, QStringLiteral("#"),
                                  args.value(i), QString()});
    // The secure port counts only while the node's secure channel is active; otherwise the
    // transfer port alone is enough.
    const auto open = [&] {
        return node.listeners().isListening(Port::Transfer)
            && (!node.secure().isActive() || node.listeners().isListening(Port::Secure));
    };
    QElapsedTimer t;
    t.start();
    // exec has not been entered yet, so events are handled here, in turns of at most 50 ms, for up
    // to 10 seconds.
    while (!open() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!open()) {
        std::fprintf(stderr, "owner: port 721 or the secure port did not open\n");
        return 1;
    }
    std::printf("listening\n");
    // stdout is a pipe to the parent and therefore buffered in full. Without the flush the line
    // would stay here and the parent would give up waiting.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The lean owner's process. Unlike serveNode it takes the final port number, not an offset, and it
// prints the same line once it listens.
int serve(const QStringList &args)
{
    // --serve ADDRESS PORT FOLDER
    RawUploader server(args.value(2));
    if (!server.listen(QHostAddress(args.value(0)), quint16(args.value(1).toUInt()))) {
        std::fprintf(stderr, "uploader: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// ---- measuring ---------------------------------------------------------------

// A figure of /proc/PID/status (this process when `pid` is 0).
qint64 statusKiB(const char *key, qint64 pid = 0)
{
    // The key is given with its colon, as in "VmHWM:", and the number after it is returned. An
    // unreadable file or an absent key gives -1.
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// CPU time of another process (all its threads), in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QByteArray stat = f.readAll();
    // The command name may itself hold spaces or parentheses, so counting starts after the last
    // closing one. The + 2 skips it and the space behind it.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The fields are in clock ticks: 250 of user time and 50 of system time at 100 ticks a second
    // are 3.0 seconds.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU seconds per GiB moved, of this process and of the owner's, over runs.
struct CpuUse {
    std::vector<double> here;
    std::vector<double> owner;
};

// Writing 5 to clear_refs makes Linux set the peak resident size back to the current one. Without
// it VmHWM would keep the highest value of the process's whole life, and a later run would report
// an earlier run's peak.
void resetPeak(qint64 pid = 0)
{
    QFile f(pid ? QStringLiteral("/proc/%1/clear_refs").arg(pid) : QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// True only for a program that started, ended by itself in time and returned 0. A tool that cannot
// be started makes waitForFinished fail and so counts as a failed run.
bool run(const QString &program, const QStringList &args, int timeoutMs = 600000)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An unreadable file yields a text that no hex digest can equal, so comparing it with the source's
// digest reports a difference.
QByteArray md5Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return "(unreadable)";
    return hash.result().toHex();
}

// Listens on port 0 and reads back the number the system chose. The probe closes on return, so the
// number is held for nobody and is meant for a server started soon after.
quint16 freePort(const QString &address)
{
    QTcpServer probe;
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

struct Setup {
    QString source;      // folder of the files served
    QString out;         // folder every copy writes into
    QString file;        // the 1 GiB file
    qint64 size = 0;
    // These are bare names, relative to source, while file is a full path: the downloads ask by
    // name, the plain copies partly by path.
    QStringList parts;   // ten files of a tenth each
};

// A downloading copy, without a window: in plain text, or encrypted once
// it has pinned the owner's key.
class DownloadingCopy
{
public:
    // The port offset has to be the owner's, or the two sides would use different ports. The owner
    // is entered by hand as a user, since no directory introduces it. The copy here only fetches,
    // so goClick is not called.
    DownloadingCopy(const QString &profile, const QString &out, int portOffset, const QString &address, bool encrypted)
    {
        NodeConfig config;
        config.profileDir = profile;
        config.address = QHostAddress(address);
        config.portOffset = portOffset;
        m_node = std::make_unique<Node>(config);
        m_node->create();
        m_node->settings().downloads_folder = out + QLatin1Char('/');
        // Require for the encrypted copy, so its figures cannot come from plain transfers, and Off
        // for the other.
        m_node->settings().encryption = SecureChannel::modeName(encrypted ? SecureChannel::Mode::Require
                                                                          : SecureChannel::Mode::Off);
        m_node->users().AddUserNode({OwnerAddress, QStringLiteral("owner"), QString(), 1, QStringLiteral("#"), OwnerId,
                                     QString()});
    }

    // Tries the owner's secure port, as a first greeting does: true once
    // its key is pinned, and every download goes through that port.
    bool pinOwner()
    {
        // The probe's answer arrives through the event loop, so events are handled here until the
        // standing is known or 20 seconds have passed. Any standing other than Secure gives false,
        // and main then leaves out the encrypted runs.
        SecureChannel &secure = m_node->secure();
        secure.probe(OwnerId, OwnerAddress);
        QElapsedTimer t;
        t.start();
        while (secure.standing(OwnerId) == SecureChannel::Standing::Unknown && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return secure.standing(OwnerId) == SecureChannel::Standing::Secure;
    }

    Downloads &downloads() { return m_node->downloads(); }
    QString machineId() const { return m_node->settings().machine_id; }

    // Downloads the files at once; seconds, or a negative number on failure.
    double fetch(const QStringList &names, const QList<qint64> &sizes, LatencyProbe *probe)
    {
        // Starts all downloads, then sits in a local event loop until as many have ended as there
        // are names. The time runs from before the first start to the last end; checking the
        // results is not part of it.
        Downloads &d = downloads();
        int ended = 0;
        QEventLoop loop;
        // Connected before the first StartDownload so that no end goes uncounted, and disconnected
        // after the loop because the lambda refers to local variables.
        const QMetaObject::Connection c = QObject::connect(&d, &Downloads::downloadEnded, &loop, [&] {
            if (++ended == names.size())
                loop.quit();
        });
        // Bounds the wait to ten minutes. If it fires first, ended stays below the number of names
        // and the fetch counts as failed.
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        if (probe)
            probe->start();
        QElapsedTimer clock;
        clock.start();
        // Ids are kept rather than row pointers, and the rows are looked up again after the loop,
        // during which the list may have changed. A start that returned no row is kept as 0.
        QList<quint64> rows;
        for (int i = 0; i < names.size(); ++i) {
            // Sizes are handed over as 32-bit numbers, so each file must stay below 2 GiB; 1 GiB
            // is 1073741824 and fits.
            const QString temp = DownloadNames::tempName(qint32(sizes[i]), OwnerId, names[i]);
            ReportModel::Row *row = d.StartDownload(OwnerAddress, QStringLiteral("\\") + names[i], names[i], nullptr,
                                                    qint32(sizes[i]), temp, QStringLiteral("owner"), OwnerId);
            rows << (row ? row->id : 0);
        }
        loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (probe)
            probe->stop();
        QObject::disconnect(c);
        // Success needs both the full count of ends and the status Completed on each row. The
        // first bad status clears ok, so only that one is printed.
        bool ok = ended == names.size();
        for (quint64 id : rows) {
            const QString status = d.status(d.list().find(id));
            if (status != Downloads::Completed && ok)
                std::fprintf(stderr, "a download ended \"%s\"; the copy's last log lines:\n", qPrintable(status));
            ok = ok && status == Downloads::Completed;
        }
        if (!ok) {
            const QList<EventLog::Entry> &entries = m_node->log().entries();
            // The last five entries at most: of 12 it starts at the eighth, and of 3 it starts at
            // the first because the index is kept from going below zero.
            for (const EventLog::Entry &e : entries.mid(std::max<qsizetype>(0, entries.size() - 5)))
                std::fprintf(stderr, "  %s\n", qPrintable(e.lines.join(QLatin1Char(' '))));
        }
        d.dwcleanClick();
        return ok ? seconds : -1;
    }

private:
    std::unique_ptr<Node> m_node;
};

// The times of one way of copying, an entry for each run, and the bytes one run moves.
struct Series {
    QString name;
    std::vector<double> seconds;
    qint64 bytes = 0;
    double gbps() const
    {
        // The speed follows from the median time, in decimal units: 1073741824 bytes in 0.5 s are
        // 2.15 GB/s. With no runs, or a median that is not positive, it is 0, which the ratios
        // further down treat as not measured.
        const double m = median(seconds);
        return m > 0 ? bytes / m / 1e9 : 0;
    }
};

void report(const Series &s)
{
    std::printf("  %-34s median %6.2f s  %5.2f GB/s   runs:", qPrintable(s.name), median(s.seconds), s.gbps());
    // The single runs are printed beside the median to show their spread; a run that failed
    // appears as -1.00.
    for (double v : s.seconds)
        std::printf(" %.2f", v);
    std::printf("\n");
}

// Run after each copy, so that the next one creates its file anew. Hidden names are included
// because rsync writes to a temporary name beginning with a dot. The sync then empties the
// system's write queue, or the next run would pay for this one's pending disk writes.
void removeOut(const QString &out)
{
    QDir dir(out);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
    run(QStringLiteral("sync"), {});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The same program plays both kinds of owner, told apart by its first argument, before any
    // option of the benchmark itself is read.
    if (args.value(0) == QLatin1String("--serve"))
        return serve(args.mid(1));
    if (args.value(0) == QLatin1String("--serve-node"))
        return serveNode(args.mid(1));

    qint64 sizeMiB = 1024;
    int rounds = 5;
    QString base = QDir::tempPath();
    // Block 0 and interval -1 mean that the option was not given, and the downloads keep their own
    // settings. An interval of 0 is a real value, hence the different marker.
    int block = 0;
    int interval = -1;
    bool sweep = false;
    bool rawOwner = false;
    QStringList blocks;
    // An option with a value takes the next argument by stepping i. At the end of the list value()
    // gives an empty string, which reads as 0 for a number. Unknown arguments are passed over.
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--size"))
            sizeMiB = args.value(++i).toLongLong();
        else if (a == QLatin1String("--rounds"))
            rounds = args.value(++i).toInt();
        else if (a == QLatin1String("--dir"))
            base = args.value(++i);
        else if (a == QLatin1String("--block"))
            block = args.value(++i).toInt();
        else if (a == QLatin1String("--interval"))
            interval = args.value(++i).toInt();
        else if (a == QLatin1String("--sweep"))
            sweep = true;
        else if (a == QLatin1String("--raw-owner"))
            rawOwner = true;
        else if (a == QLatin1String("--blocks"))
            blocks = args.value(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }

    // Source files, outputs and profiles all live under this one folder, so --dir decides which
    // disk is measured. It is removed with everything in it when main ends.
    QTemporaryDir work(base + QStringLiteral("/bench_download-XXXXXX"));
    Setup setup;
    setup.source = work.path() + QStringLiteral("/source");
    setup.out = work.path() + QStringLiteral("/out");
    QDir().mkpath(setup.source);
    QDir().mkpath(setup.out);
    setup.size = sizeMiB * 1024 * 1024;
    setup.file = setup.source + QStringLiteral("/big.bin");
    std::printf("making %lld MiB of source files in %s ...\n", static_cast<long long>(sizeMiB), qPrintable(work.path()));
    std::fflush(stdout);
    if (!makeFile(setup.file, setup.size, 1))
        return std::fprintf(stderr, "cannot write the source file\n"), 0;
    for (int i = 0; i < 10; ++i) {
        setup.parts << QStringLiteral("part%1.bin").arg(i);
        // Seeds 100 to 109 give ten different files, none made from the big file's seed 1.
        if (!makeFile(setup.source + QLatin1Char('/') + setup.parts.last(), setup.size / 10, 100 + i))
            return std::fprintf(stderr, "cannot write the source files\n"), 0;
    }
    const QByteArray sourceMd5 = md5Of(setup.file);

    // Drawn from 30000 to 49999 once per start and shared by all three copies, so that they agree
    // on the ports.
    const int portOffset = 30000 + int(QRandomGenerator::global()->bounded(20000));
    // Both copies must exist before the owner is started, because its arguments carry their
    // machine ids.
    DownloadingCopy copy(work.path() + QStringLiteral("/profile"), setup.out, portOffset, DownloaderAddress, false);
    DownloadingCopy secureCopy(work.path() + QStringLiteral("/profile-secure"), setup.out, portOffset,
                               SecureDownloaderAddress, true);
    // The owner's copy in its own process.
    QProcess owner;
    // The owner's errors go straight to this process's stderr, while its stdout stays readable
    // here for the line that says it listens.
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (rawOwner) {
        owner.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--serve"), OwnerAddress, QString::number(portNumber(Port::Transfer, portOffset)),
                     setup.source});
    } else {
        QDir().mkpath(work.path() + QStringLiteral("/owner"));
        owner.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--serve-node"), OwnerAddress, QString::number(portOffset), setup.source,
                     work.path() + QStringLiteral("/owner"), copy.machineId(), DownloaderAddress,
                     secureCopy.machineId(), SecureDownloaderAddress});
    }
    // Returns as soon as the owner has printed something. Both kinds of owner print only once they
    // listen, so from here on downloads can connect.
    if (!owner.waitForReadyRead(20000))
        return std::fprintf(stderr, "the owner did not start\n"), 0;

    for (DownloadingCopy *c : {&copy, &secureCopy}) {
        if (block > 0)
            c->downloads().setBlockSize(block);
        if (interval >= 0)
            c->downloads().setStepInterval(interval);
    }
    LatencyProbe probe;

    // One measured fetch: peaks are reset and CPU counters read on both processes just before it,
    // and read again just after. Both downloading copies live in this process, so its figures
    // include the idle one. A null pointer leaves a figure out.
    auto fetchOnce = [&](DownloadingCopy &by, const QStringList &names, qint64 each, LatencyProbe *p, qint64 *peakKiB,
                         qint64 *ownerPeakKiB = nullptr, CpuUse *cpu = nullptr) {
        QList<qint64> sizes(names.size(), each);
        resetPeak();
        resetPeak(owner.processId());
        const double hereBefore = cpuSeconds();
        const double ownerBefore = cpuSecondsOf(owner.processId());
        const double s = by.fetch(names, sizes, p);
        if (peakKiB)
            *peakKiB = statusKiB("VmHWM:");
        if (ownerPeakKiB)
            *ownerPeakKiB = statusKiB("VmHWM:", owner.processId());
        if (cpu) {
            // Dividing by the GiB moved makes runs of different sizes comparable: 0.3 CPU seconds
            // for half a GiB count as 0.6.
            const double gib = double(each * names.size()) / (1024.0 * 1024 * 1024);
            cpu->here.push_back((cpuSeconds() - hereBefore) / gib);
            cpu->owner.push_back((cpuSecondsOf(owner.processId()) - ownerBefore) / gib);
        }
        return s;
    };
    auto orvaneOnce = [&](const QStringList &names, qint64 each, LatencyProbe *p, qint64 *peakKiB,
                          qint64 *ownerPeakKiB = nullptr, CpuUse *cpu = nullptr) {
        return fetchOnce(copy, names, each, p, peakKiB, ownerPeakKiB, cpu);
    };

    // The sweep is a run of its own: it measures the plain download alone and returns before any
    // of the comparison tools is started.
    if (sweep) {
        // One pair of settings with its results; each vector gains one entry a round.
        struct Variant {
            int block;
            int interval;
            Series series;
            std::vector<double> late;
            std::vector<qint64> peak;
            std::vector<double> cpu;
        };
        std::vector<Variant> variants;
        // Step interval 0: a step is queued after every block unless one is still waiting.
        std::vector<std::pair<int, int>> tried{{16 * 1024, 20},  {64 * 1024, 20},  {128 * 1024, 20},
                                               {256 * 1024, 20}, {512 * 1024, 20}, {1024 * 1024, 20},
                                               {256 * 1024, 0}};
        // A list given with --blocks replaces the whole table, in bytes: "65536,262144" tries 64
        // and 256 KiB. The interval option counts only for such a list, since the table brings its
        // own intervals.
        if (!blocks.isEmpty()) {
            tried.clear();
            for (const QString &b : blocks)
                tried.push_back({b.toInt(), interval >= 0 ? interval : 20});
        }
        for (const auto &[b, iv] : tried)
            variants.push_back({b, iv, {QStringLiteral("block %1 KiB, step every %2 ms").arg(b / 1024).arg(iv), {},
                                        setup.size}, {}, {}, {}});
        copy.fetch({QStringLiteral("big.bin")}, {setup.size}, nullptr); // warm-up
        removeOut(setup.out);
        for (int r = 0; r < rounds; ++r) {
            // Every variant runs once in each round, so a slow change of the machine's speed
            // touches all of them and not just the last.
            for (Variant &v : variants) {
                copy.downloads().setBlockSize(v.block);
                copy.downloads().setStepInterval(v.interval);
                qint64 peak = 0;
                const double cpuBefore = cpuSeconds();
                const double s = orvaneOnce({QStringLiteral("big.bin")}, setup.size, &probe, &peak);
                v.cpu.push_back(cpuSeconds() - cpuBefore);
                v.series.seconds.push_back(s);
                // Read before the next fetch, whose start clears the probe's record.
                v.late.push_back(probe.maxMs());
                v.peak.push_back(peak);
                removeOut(setup.out);
            }
        }
        std::printf("\nblock size and step interval, %d rounds, %lld MiB each:\n", rounds,
                    static_cast<long long>(sizeMiB));
        for (const Variant &v : variants) {
            report(v.series);
            // The CPU time was taken per run and is scaled to a GiB here: 0.3 s for 512 MiB prints
            // as 0.60.
            std::printf("  %-34s downloader CPU %.2f s per GiB, event loop max late %.0f ms (medians), peak RSS %lld KiB\n",
                        "", median(v.cpu) * 1024.0 / double(sizeMiB), median(v.late),
                        static_cast<long long>(*std::max_element(v.peak.begin(), v.peak.end())));
        }
        owner.kill();
        owner.waitForFinished();
        return 0;
    }

    // The plain copies, each by a tool that may be missing: without it the
    // comparison is left out and said so, never shown as a time.
    auto installed = [](const char *tool) { return !QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(); };
    // These texts are keys: the plain copies and the ratio calls at the end use the same ones,
    // letter for letter. A plain copy missing here would be looked up as a null tool name.
    std::map<QString, const char *> toolOf{{QStringLiteral("socat -b 131072 (raw TCP)"), "socat"},
                                          {QStringLiteral("curl from python3 http.server"), "curl"},
                                          {QStringLiteral("rsync from an rsync daemon"), "rsync"}};
    // Needed beside curl, whose comparison downloads from python's server.
    const bool havePython = installed("python3");
    const quint16 httpPort = freePort(QStringLiteral("127.0.0.1"));
    QProcess http;
    // http.server serves the folder it is started in, so big.bin is found at the root of its
    // address.
    http.setWorkingDirectory(setup.source);
    http.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(httpPort),
                                           QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    const quint16 rsyncPort = freePort(QStringLiteral("127.0.0.1"));
    const QString rsyncConf = work.path() + QStringLiteral("/rsyncd.conf");
    {
        QFile conf(rsyncConf);
        conf.open(QIODevice::WriteOnly);
        // Lets the daemon run without root: no chroot, and the user and group of this process. The
        // module name bench becomes the first part of the path in the rsync address used below.
        conf.write(QStringLiteral("port = %1\nuse chroot = no\nuid = %2\ngid = %3\npid file = %4/rsyncd.pid\n"
                                  "[bench]\npath = %5\nread only = yes\n")
                       .arg(rsyncPort)
                       .arg(::getuid())
                       .arg(::getgid())
                       .arg(work.path(), setup.source)
                       .toLocal8Bit());
    }
    QProcess rsyncd;
    // Without --no-detach the daemon would leave this process, and the kill at the end would not
    // reach it.
    rsyncd.start(QStringLiteral("rsync"), {QStringLiteral("--daemon"), QStringLiteral("--no-detach"),
                                           QStringLiteral("--address=127.0.0.1"), QStringLiteral("--config=") + rsyncConf});
    // Wait until both answer.
    http.waitForStarted();
    rsyncd.waitForStarted();
    // Tries to connect until something answers, for at most 10 seconds per server, so that the
    // first timed copy does not include a server's start.
    for (const auto &[server, port] : {std::pair{&http, httpPort}, std::pair{&rsyncd, rsyncPort}}) {
        if (server->state() != QProcess::Running)
            continue; // its tool is missing: said below
        QElapsedTimer t;
        t.start();
        for (;;) {
            // Each try uses a new socket, and the pause keeps a refused connection, which fails at
            // once, from turning into a busy loop.
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (s.waitForConnected(200) || t.elapsed() > 10000)
                break;
            QThread::msleep(50);
        }
    }

    const QString outFile = setup.out + QStringLiteral("/copy.bin");
    // Chosen once and used in every round; reuseaddr lets the next receiver bind it while the last
    // connection is still winding down.
    const quint16 socatPort = freePort(QStringLiteral("127.0.0.1"));
    // Each entry makes one copy and returns its seconds, or -1 when it failed. The functions refer
    // to main's local variables, so they are good only while main runs.
    std::map<QString, std::function<double()>> plain{
        {QStringLiteral("socat -b 131072 (raw TCP)"),
         [&] {
             // The receiver is started before the clock. It listens for one connection, writes
             // what arrives and exits when the sender closes.
             QProcess receiver;
             receiver.start(QStringLiteral("socat"),
                            {QStringLiteral("-b"), QStringLiteral("131072"), QStringLiteral("-u"),
                             QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(socatPort),
                             QStringLiteral("OPEN:%1,creat,trunc").arg(outFile)});
             receiver.waitForStarted();
             QElapsedTimer clock;
             clock.start();
             // The receiver may not listen yet although its process runs, so the sender tries
             // again every 10 ms, up to 100 times.
             const bool sent = run(QStringLiteral("socat"),
                                   {QStringLiteral("-b"), QStringLiteral("131072"), QStringLiteral("-u"),
                                    QStringLiteral("OPEN:%1").arg(setup.file),
                                    QStringLiteral("TCP:127.0.0.1:%1,retry=100,interval=0.01").arg(socatPort)});
             // The clock is read after the receiver has ended too: the sender is done when its
             // last bytes are handed to the system, which is before they are all in the file.
             const bool done = receiver.waitForFinished(600000) && receiver.exitCode() == 0;
             return sent && done ? clock.nsecsElapsed() / 1e9 : -1.0;
         }},
        {QStringLiteral("curl from python3 http.server"),
         [&] {
             QElapsedTimer clock;
             clock.start();
             // With -f an HTTP error becomes a failed run; otherwise curl would save the error
             // page and report success.
             const bool ok = run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"),
                                                          outFile,
                                                          QStringLiteral("http://127.0.0.1:%1/big.bin").arg(httpPort)});
             return ok ? clock.nsecsElapsed() / 1e9 : -1.0;
         }},
        {QStringLiteral("rsync from an rsync daemon"),
         [&] {
             QElapsedTimer clock;
             clock.start();
             // The output was removed after the previous copy, so rsync finds no older file to
             // compare with and transfers all of it.
             const bool ok = run(QStringLiteral("rsync"),
                                 {QStringLiteral("rsync://127.0.0.1:%1/bench/big.bin").arg(rsyncPort), outFile});
             return ok ? clock.nsecsElapsed() / 1e9 : -1.0;
         }},
    };

    QStringList missing;
    // Takes out the copies whose tool is missing. erase returns the next entry, so the iterator is
    // stepped only when the entry stays.
    for (auto it = plain.begin(); it != plain.end();) {
        const char *tool = toolOf[it->first];
        const bool usable = installed(tool) && (QLatin1String(tool) != QLatin1String("curl") || havePython);
        if (usable) {
            ++it;
            continue;
        }
        missing << QStringLiteral("%1 (needs %2)").arg(it->first, QLatin1String(tool) == QLatin1String("curl")
                                                                     ? QStringLiteral("curl and python3")
                                                                     : QLatin1String(tool));
        it = plain.erase(it);
    }
    for (const QString &m : missing)
        std::printf("not measured, a tool is not installed: %s\n", qPrintable(m));

    Series orvane{QStringLiteral("orvane download (one)"), {}, setup.size};
    // The size of a part is rounded down, so the ten together can be a little smaller than the big
    // file: 1073741824 / 10 * 10 is 1073741820.
    Series ten{QStringLiteral("orvane, ten downloads at once"), {}, (setup.size / 10) * 10};
    std::map<QString, Series> others;
    // Built from what is left in plain, so a copy taken out above has no series, and ratio reports
    // it as not measured.
    for (const auto &[name, f] : plain)
        others[name] = Series{name, {}, setup.size};
    std::vector<double> late, lateP99, tenLate;
    std::vector<qint64> peak, tenPeak, tenOwnerPeak;
    // The same through the secure port, once the owner's key is pinned.
    const bool encrypted = !rawOwner && secureCopy.pinOwner();
    if (!encrypted)
        std::printf("not measured, encrypted downloads: %s\n",
                    rawOwner ? "the raw owner has no secure port" : "the owner's secure port did not answer");
    Series secureOne{QStringLiteral("orvane encrypted download (one)"), {}, setup.size};
    Series secureTen{QStringLiteral("orvane encrypted, ten at once"), {}, (setup.size / 10) * 10};
    // The same secure download at the plain protocol's level: no digest made, none asked.
    Series unchecked{QStringLiteral("orvane encrypted, unchecked (one)"), {}, setup.size};
    auto uncheckedOnce = [&](qint64 *peakKiB, CpuUse *cpu) {
        // The level is set through a static call, not on the copy, so it is put back right after
        // the fetch; otherwise the checked downloads that follow would run at the plain level too.
        SecurePreamble::setCallingLevel(SecurePreamble::PlainLevel);
        const double s = fetchOnce(secureCopy, {QStringLiteral("big.bin")}, setup.size, nullptr, peakKiB, nullptr, cpu);
        SecurePreamble::setCallingLevel(SecurePreamble::Level);
        return s;
    };
    std::vector<qint64> securePeak, secureTenPeak, secureTenOwnerPeak;
    CpuUse plainCpu, secureCpu, plainTenCpu, secureTenCpu, uncheckedCpu, firstCheckedCpu;
    const qint64 rssBefore = statusKiB("VmRSS:");

    // Warm-up: one of each; the download's file is checked byte for byte.
    {
        // Calls fetch directly, so nothing of this run enters the series or the peaks.
        const double s = copy.fetch({QStringLiteral("big.bin")}, {setup.size}, nullptr);
        const QByteArray got = md5Of(setup.out + QStringLiteral("/big.bin"));
        std::printf("warm-up download %.2f s, file %s\n", s, got == sourceMd5 ? "identical" : "DIFFERENT");
        removeOut(setup.out);
        if (encrypted) {
            // The owner's first checked upload of the file makes its digest as it sends.
            const double e =
                fetchOnce(secureCopy, {QStringLiteral("big.bin")}, setup.size, nullptr, nullptr, nullptr, &firstCheckedCpu);
            std::printf("warm-up encrypted download %.2f s, file %s\n", e,
                        md5Of(setup.out + QStringLiteral("/big.bin")) == sourceMd5 ? "identical" : "DIFFERENT");
            removeOut(setup.out);
            const double u = uncheckedOnce(nullptr, nullptr);
            std::printf("warm-up encrypted unchecked download %.2f s, file %s\n", u,
                        md5Of(setup.out + QStringLiteral("/big.bin")) == sourceMd5 ? "identical" : "DIFFERENT");
            removeOut(setup.out);
        }
        for (const auto &[name, f] : plain) {
            // A warm-up time is printed but not stored. The digest of the result shows whether the
            // tool really copied the file, which the timed rounds do not check again.
            const double t = f();
            std::printf("warm-up %s %.2f s, file %s\n", qPrintable(name), t,
                        md5Of(outFile) == sourceMd5 ? "identical" : "DIFFERENT");
            removeOut(setup.out);
        }
        std::fflush(stdout);
    }

    // Each round measures every method once, and removeOut follows each of them, so no run finds
    // the file of an earlier one or its unfinished disk writes.
    for (int r = 0; r < rounds; ++r) {
        qint64 p = 0;
        orvane.seconds.push_back(orvaneOnce({QStringLiteral("big.bin")}, setup.size, &probe, &p, nullptr, &plainCpu));
        // The probe's figures are copied out at once because the ten downloads below start it
        // again and clear them.
        late.push_back(probe.maxMs());
        lateP99.push_back(probe.p99Ms());
        peak.push_back(p);
        removeOut(setup.out);
        for (const auto &[name, f] : plain) {
            others[name].seconds.push_back(f());
            removeOut(setup.out);
        }
        qint64 o = 0;
        ten.seconds.push_back(orvaneOnce(setup.parts, setup.size / 10, &probe, &p, &o, &plainTenCpu));
        tenLate.push_back(probe.maxMs());
        tenPeak.push_back(p);
        tenOwnerPeak.push_back(o);
        removeOut(setup.out);
        if (encrypted) {
            // No probe is passed for the encrypted runs, so the lateness reported at the end is
            // that of plain downloads.
            secureOne.seconds.push_back(
                fetchOnce(secureCopy, {QStringLiteral("big.bin")}, setup.size, nullptr, &p, nullptr, &secureCpu));
            securePeak.push_back(p);
            removeOut(setup.out);
            unchecked.seconds.push_back(uncheckedOnce(nullptr, &uncheckedCpu));
            removeOut(setup.out);
            secureTen.seconds.push_back(
                fetchOnce(secureCopy, setup.parts, setup.size / 10, nullptr, &p, &o, &secureTenCpu));
            secureTenPeak.push_back(p);
            secureTenOwnerPeak.push_back(o);
            removeOut(setup.out);
        }
        std::printf("round %d done\n", r + 1);
        std::fflush(stdout);
    }
    const qint64 rssAfter = statusKiB("VmRSS:");

    std::printf("\n%lld MiB file on loopback into a file, %d interleaved rounds after one warm-up\n",
                static_cast<long long>(sizeMiB), rounds);
    std::printf("download block %d KiB, row step at most every %d ms; owner: %s\n\n",
                copy.downloads().blockSize() / 1024, interval >= 0 ? interval : 20,
                rawOwner ? "raw uploader process, 256 KiB sends" : "a second copy with its upload service");
    report(orvane);
    report(ten);
    if (encrypted) {
        report(secureOne);
        report(unchecked);
        report(secureTen);
    }
    for (const auto &[name, s] : others)
        report(s);
    // A comparison whose tool is missing says so instead of a ratio.
    auto ratio = [&](const char *label, const Series &mine, const QString &other, const char *target) {
        // No entry means the tool was missing, and a speed of 0 means its runs failed; both print
        // a sentence instead of a division. Otherwise 1.8 GB/s against 2.4 GB/s prints 0.75.
        const auto it = others.find(other);
        if (it == others.end() || it->second.gbps() <= 0)
            std::printf("  %-18s not measured: %s did not run\n", label, qPrintable(other));
        else
            std::printf("  %-18s %.2f   %s\n", label, mine.gbps() / it->second.gbps(), target);
    };
    std::printf("\nratios (GB/s over GB/s):\n");
    ratio("download / socat", orvane, QStringLiteral("socat -b 131072 (raw TCP)"), "(target at least 0.70)");
    ratio("download / curl", orvane, QStringLiteral("curl from python3 http.server"), "(target above 1)");
    ratio("download / rsync", orvane, QStringLiteral("rsync from an rsync daemon"), "(target above 1)");
    ratio("ten at once / socat", ten, QStringLiteral("socat -b 131072 (raw TCP)"), "");
    std::printf("\nmemory of the downloading process: VmRSS %lld KiB before the runs, %lld KiB after;\n",
                static_cast<long long>(rssBefore), static_cast<long long>(rssAfter));
    std::printf("  peak (VmHWM) during one download: median %lld KiB, largest %lld KiB\n",
                static_cast<long long>(median(std::vector<double>(peak.begin(), peak.end()))),
                static_cast<long long>(*std::max_element(peak.begin(), peak.end())));
    std::printf("  peak (VmHWM) during ten at once:  median %lld KiB, largest %lld KiB\n",
                static_cast<long long>(median(std::vector<double>(tenPeak.begin(), tenPeak.end()))),
                static_cast<long long>(*std::max_element(tenPeak.begin(), tenPeak.end())));
    // maxMs gives the worst delay of a single run, so what is printed is the middle one of those
    // worst delays, not the worst of all runs.
    std::printf("event loop: a 10 ms timer ran late by at most %.0f ms (median of runs; p99 %.0f ms) during one\n"
                "  download, and by at most %.0f ms during ten at once\n",
                median(late), median(lateP99), median(tenLate));

    if (encrypted) {
        // median works on doubles, so the KiB figures are copied into a vector of those first.
        const auto medianKiB = [](const std::vector<qint64> &v) {
            return static_cast<long long>(median(std::vector<double>(v.begin(), v.end())));
        };
        std::printf("\nencrypted over plain (MB/s over MB/s, medians):\n");
        // The tuples hold pointers, so the series are not copied for the loop. Speeds are
        // multiplied by 1000 to print MB/s.
        for (const auto &[label, mine, theirs] : {std::tuple{"one download", &secureOne, &orvane},
                                                  std::tuple{"ten at once", &secureTen, &ten}})
            std::printf("  %-18s %.0f over %.0f = %.2f   (target at least 0.80)\n", label, mine->gbps() * 1000,
                        theirs->gbps() * 1000, theirs->gbps() > 0 ? mine->gbps() / theirs->gbps() : 0.0);
        std::printf("peak memory (VmHWM, medians), plain / encrypted:\n");
        std::printf("  downloading process, one download: %lld / %lld KiB\n", medianKiB(peak), medianKiB(securePeak));
        std::printf("  downloading process, ten at once:  %lld / %lld KiB\n", medianKiB(tenPeak),
                    medianKiB(secureTenPeak));
        std::printf("  owner's process, ten at once:      %lld / %lld KiB\n", medianKiB(tenOwnerPeak),
                    medianKiB(secureTenOwnerPeak));
        // A side whose CPU seconds per GiB come near the wall seconds per GiB limits the speed.
        std::printf("CPU seconds per GiB (medians), downloading process / owner's process, against wall seconds:\n");
        // A GiB is 1.073741824 GB, so a speed of 2 GB/s means 0.54 wall seconds per GiB. The CPU
        // figures add up all threads of a process and can therefore exceed the wall time.
        for (const auto &[label, use, series] :
             {std::tuple{"plain, one", &plainCpu, &orvane}, std::tuple{"encrypted, one", &secureCpu, &secureOne},
              std::tuple{"plain, ten", &plainTenCpu, &ten}, std::tuple{"encrypted, ten", &secureTenCpu, &secureTen},
              std::tuple{"unchecked, one", &uncheckedCpu, &unchecked}})
            std::printf("  %-16s %.2f / %.2f   (wall %.2f)\n", label, median(use->here), median(use->owner),
                        series->gbps() > 0 ? 1.073741824 / series->gbps() : 0.0);

        // Every encrypted download above is checked: the downloader hashes
        // what arrives and asks the owner for its digest at the end.
        std::printf("\nchecked over unchecked (seconds over seconds, medians):\n");
        // These are times, not speeds, so a value above 1 means that checking is slower: 0.78 s
        // over 0.60 s is 1.30.
        const double checkedS = median(secureOne.seconds), uncheckedS = median(unchecked.seconds);
        std::printf("  one download       %.2f over %.2f = %.2f   (target at most 1.30)\n", checkedS, uncheckedS,
                    uncheckedS > 0 ? checkedS / uncheckedS : 0.0);
        // The owner's first checked upload makes the digest; the later ones
        // take it from the cache and cost what an unchecked one does.
        std::printf("owner's CPU seconds per GiB, one download:\n");
        // Holds the single entry from the warm-up, so its median is that one value; the other two
        // are medians over the rounds.
        std::printf("  first checked (digest made while sending)  %.2f\n", median(firstCheckedCpu.owner));
        std::printf("  later checked (digest from the cache)      %.2f\n", median(secureCpu.owner));
        std::printf("  unchecked (no digest)                      %.2f\n", median(uncheckedCpu.owner));
    }

    // None of the three ends by itself. All are killed before any is waited for, and the waits
    // make sure they are gone before the work folder they use is removed.
    rsyncd.kill();
    http.kill();
    owner.kill();
    rsyncd.waitForFinished();
    http.waitForFinished();
    owner.waitForFinished();
    return 0;
}
