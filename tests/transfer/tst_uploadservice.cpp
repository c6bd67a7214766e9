/*
 * Runs a real copy with its upload service on loopback addresses and plays the downloaders against
 * it, over plain sockets or through the secure port. Alice sets up the node and makes it know
 * users by their greetings; fetch, SlowPeer and Dripper are downloaders that are quick, slow to
 * read and slow to ask. The tests compare the bytes that came back, the row in the service's list
 * and the status text that counts running uploads. Node and peers live on the test's thread, so
 * waiting has to run the event loop. A user has to be greeted, and a file made, before it is asked
 * for.
 */
#include "net/core/CopyIdentity.h"
#include "net/core/Listeners.h"
#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"
#include "net/core/UsersTree.h"
#include "share/core/ListingService.h"
#include "transfer/core/TransferText.h"
#include "transfer/core/UploadRequest.h"
#include "net/core/WireSize.h"
#include "transfer/core/UploadService.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The count as it stands in front of the content at the plain level. It takes 4 bytes, so with
// "GO_ON" the content starts at byte 9 of an answer, which is where the 9 in the size checks comes
// from.
QByteArray plainCount(qint64 count)
{
    return WireSize::count(count, SecurePreamble::PlainLevel);
}

const QByteArray BobId = "3F0000BEEF";
const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
const QString Mallory = QStringLiteral("127.0.1.5");
const QByteArray MalloryId = "3F00000BAD";
const QByteArray CarolId = "3F0000CA01";
const QString Carol = QStringLiteral("127.0.1.4");
// It also has to fit the signed 32-bit count that SlowPeer reads.
constexpr qint32 Big = 32 * 1024 * 1024; // more than loopback buffers hold

// Builds what a downloader sends after "GO_ON". The offset is text rather than a number so that a
// test can send "-5" or "12ab", and a path ending in a star asks for the private folder. For bob
// and "\music\a.bin" at offset 0 it comes to 44 bytes.
QByteArray request(const QByteArray &id, const QByteArray &path, const QByteArray &offset = "0")
{
    return '<' + id + "><DWL><F>" + path + "</F><Z>" + offset + "</Z>";
}

// Bytes that differ from block to block, so a wrong offset or a lost block shows.
QByteArray pattern(qint64 size)
{
    // With i * 131 alone the bytes would repeat every 256, and blocks that start at multiples of
    // 256 would be alike. The second term adds 1 every 4099 bytes: byte 0 is 0, while byte 65536
    // is 65536 / 4099 = 15. The loop sets every byte, so nothing uninitialized is left.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xFF);
    return bytes;
}

// Takes a null row, so that a test can poll alice.onlyRow() before the row exists and see "(no
// row)" in a failure instead of crashing.
QString status(const ReportModel::Row *row)
{
    return row ? UploadService::statusOf(*row) : QStringLiteral("(no row)");
}

// The upload service's own waits; the program's values unless a test is
// about them, so that no other test depends on a short one.
struct Waits {
    // Milliseconds for the whole request to arrive, counted in real time whatever the bed's time
    // scale is.
    int request = 5000;
    // Milliseconds that an upload may stall before its downloader is disconnected.
    int stall = 30000;
};

// One copy, alice, started on 127.0.1.2, that knows bob (127.0.1.3) once he
// has greeted her.
struct Alice {
    TestBed bed;
    Node *node = nullptr;

    explicit Alice(double timeScale = 0.02, Waits waits = {})
        : bed(timeScale)
    {
        // The bed's timings are taken whole and put back with three changes, so the others keep
        // the bed's values. This comes before addNode, so that the node has them from its start.
        Timings timings = bed.timings();
        timings.uploadRequest = waits.request;
        timings.transferWait = waits.stall;
        // A refused downloader counts as waiting for two retry intervals:
        // longer than any test takes.
        timings.retryQueue = Timings().retryQueue;
        bed.setTimings(timings);
        node = bed.addNode(AliceAddress, QStringLiteral("alice"));
        // QFile creates no folders, so without these two makeFile could not write secret.bin or
        // music/a.bin.
        QDir(profile()).mkpath(QStringLiteral("private"));
        QDir(profile()).mkpath(QStringLiteral("shared/music"));
        // The slash at the end is needed: tests append a file name to the folder as it stands.
        node->settings().private_folder = profile() + QStringLiteral("/private/");
        node->goClick();
    }

    QString profile() const { return node->config().profileDir; }
    QString shared() const { return node->settings().shared_folder; }
    QString privateFolder() const { return node->settings().private_folder; }
    UploadService &uploads() { return node->uploads(); }
    ReportModel &list() { return uploads().list(); }
    // The bed shifts the port numbers by its offset, so a test connects through this and not to a
    // literal 721.
    quint16 port(Port p = Port::Transfer) const { return portNumber(p, bed.portOffset()); }
    int requestWait() const { return node->config().timings.uploadRequest; }
    int stallWait() const { return node->config().timings.transferWait; }

    // Makes the node know a user: greets it on the control port from the given address, then waits
    // until the users tree holds the identifier with that same address. Both matter, since a
    // request with a known identifier from another address is refused. The greeting connection is
    // gone when this returns, and the user stays known. False when there is no connection or the
    // user does not appear within 5 seconds.
    bool greet(const QString &from, const QByteArray &nick, const QByteArray &id)
    {
        RawPeer peer(from);
        if (!peer.connectTo(AliceAddress, port(Port::Control)))
            return false;
        peer.send("<oRv><NIK>" + nick + "<1>44</1><2>hi</2><3>" + id + "</3><4>#</4>");
        // What these bytes say is not checked; the user's entry in the tree, waited for below, is
        // the proof that the greeting was taken.
        peer.readExactly(10);
        return QTest::qWaitFor(
            [&] {
                const RecordTree::Node *user = node->users().FindUserNode(QString::fromLatin1(id));
                return user && user->rec.Address == from;
            },
            5000);
    }

    // Writes pattern(size) and returns the same bytes for the test to compare with. A failed write
    // gives a marker text instead, so the comparison later fails. The file is closed, and with
    // that flushed, when the function returns, before a request can reach it.
    static QByteArray makeFile(const QString &path, qint64 size)
    {
        const QByteArray content = pattern(size);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
            return "(not written)";
        return content;
    }
    // A large file of zeros that costs no disk.
    static bool makeSparse(const QString &path, qint64 size)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(size);
    }

    // Null unless the list holds exactly one row, so a check through it also fails when a second
    // row has turned up.
    ReportModel::Row *onlyRow() const { return node->uploads().list().count() == 1 ? node->uploads().list().rowAt(0) : nullptr; }
};

// A downloader on port 721: the answer, then the request, then everything
// until the node closes. "(still open)" when it does not close.
QByteArray fetch(Alice &alice, const QString &from, const QByteArray &message)
{
    RawPeer peer(from);
    if (!peer.connectTo(AliceAddress, alice.port()))
        return "(no connection)";
    // "GO_ON" and "MAXUP" are both five bytes long. A refusal is returned as it is and the request
    // is never sent.
    const QByteArray answer = peer.readExactly(5);
    if (answer != "GO_ON")
        return answer;
    peer.send(message);
    const QByteArray rest = peer.readUntilClosed(10000);
    // readUntilClosed also returns when its time is up; only the socket's state tells a finished
    // answer from one cut off by the 10 seconds.
    if (peer.socket().state() != QAbstractSocket::UnconnectedState)
        return "(still open)";
    // A request that is refused after the greeting therefore gives exactly "GO_ON", and a served
    // one gives its content and 9 bytes more: 1009 for a file of 1000.
    return answer + rest;
}

// A downloader that reads only when told, so that the node's writes stall:
// on port 721, or through the secure port with a key of its own.
class SlowPeer
{
public:
    explicit SlowPeer(const QString &from, const std::optional<QSslConfiguration> &secure = std::nullopt)
        : m_secure(secure)
    {
        // The node tells users apart by the address they come from, so the source address has to
        // be bound before connecting.
        m_socket.bind(QHostAddress(from));
        // Once 16 KiB lie unread, Qt stops taking bytes from the kernel, whose buffers then fill
        // up until the node can write no more. Without this limit Qt would read the file in the
        // background whenever the event loop runs, and the peer would never be slow.
        m_socket.setReadBufferSize(16 * 1024);
    }

    // Connects, takes "GO_ON", asks, and reads the count.
    bool start(Alice &alice, const QByteArray &message)
    {
        if (m_secure) {
            m_socket.setSslConfiguration(*m_secure);
            // Connected before the handshake starts: a certificate error that nobody ignores ends
            // the connection.
            QObject::connect(&m_socket, &QSslSocket::sslErrors, &m_socket,
                             [this](const QList<QSslError> &errors) { m_socket.ignoreSslErrors(errors); });
            m_socket.connectToHostEncrypted(AliceAddress, alice.port(Port::Secure), QString());
            if (!QTest::qWaitFor([this] { return m_socket.isEncrypted(); }, 5000))
                return false;
            // The first bytes inside the encryption name the port that is meant. After them the
            // conversation is the same as on port 721, which is why both ways share the code
            // below.
            m_socket.write(SecurePreamble::build(Port::Transfer, SecurePreamble::PlainLevel));
        } else {
            m_socket.connectToHost(AliceAddress, alice.port());
        }
        // Through the secure port the socket is connected by now, and this wait returns at once.
        if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000)
            || take(5) != "GO_ON")
            return false;
        m_socket.write(message);
        m_socket.flush();
        const QByteArray bytes = take(4);
        if (bytes.size() != 4)
            return false;
        // Read as signed, since an offset past the end of the file is answered with a negative
        // count.
        count = qFromLittleEndian<qint32>(bytes.constData());
        return true;
    }
    // A bound for a slow machine (a sanitized build moves a few MiB a second):
    // a take returns as soon as its bytes are in.
    QByteArray take(qint64 size, int timeoutMs = 30000)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < size && clock.elapsed() < timeoutMs) {
            if (!waitForData())
                break;
            bytes += m_socket.read(size - bytes.size());
        }
        // Everything taken is counted, "GO_ON" and the count included, so a whole file of Big
        // would bring received to 9 + Big.
        received += bytes.size();
        all += bytes;
        return bytes;
    }
    // Reads until the node closes; true when it did within the time.
    bool drain(int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const QByteArray bytes = m_socket.read(1 << 20);
            received += bytes.size();
            all += bytes;
            // A closed connection alone is not the end: bytes that came before the close may still
            // lie in the socket's buffer, and they belong in received and all.
            if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
                return true;
            waitForData();
        }
        return false;
    }
    void abort() { m_socket.abort(); }

    // The number of content bytes the node announced, set by a start() that succeeded.
    qint32 count = 0;
    qint64 received = 0; // content and answers read so far
    QByteArray all;      // and the bytes themselves

private:
    // Runs the event loop while waiting: the node under test lives on this
    // thread, and its workers ask it about every request.
    bool waitForData()
    {
        // Waits at most 50 ms, less when bytes or a disconnect come first. The answer depends on
        // the bytes alone: a closed socket that still holds some gives true, a closed and empty
        // one false.
        return QTest::qWaitFor(
                   [this] {
                       return m_socket.bytesAvailable() > 0 || m_socket.state() != QAbstractSocket::ConnectedState;
                   },
                   50)
            && m_socket.bytesAvailable() > 0;
    }

    std::optional<QSslConfiguration> m_secure;
    // Serves both ways: connected with connectToHost, a QSslSocket carries plain TCP.
    QSslSocket m_socket;
};

// A peer that, once "GO_ON" came, sends its text `chunk` bytes per tick and
// never reads: a request dragged out past any deadline, or one sent in pieces.
class Dripper
{
public:
    Dripper(const QString &from, QByteArray text, int chunk, int tickMs)
        : m_peer(from)
        , m_text(std::move(text))
        , m_chunk(chunk)
    {
        m_timer.setInterval(tickMs);
        // The timer fires only while the test runs the event loop. Each tick sends the next piece;
        // once the text is out or the connection is closed, the ticks go on without effect. A
        // request of 44 bytes with a chunk of 16 goes out as 16, 16 and 12 bytes.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_sent < m_text.size() && m_peer.socket().state() == QAbstractSocket::ConnectedState) {
                m_peer.send(m_text.mid(m_sent, m_chunk));
                m_sent += m_chunk;
            }
        });
    }

    // Connects and reads the 5-byte answer; drips after "GO_ON".
    QByteArray start(Alice &alice)
    {
        if (!m_peer.connectTo(AliceAddress, alice.port()))
            return "(no connection)";
        const QByteArray answer = m_peer.readExactly(5);
        // With a chunk of 0 the timer stays off: the peer is connected and says nothing.
        if (answer == "GO_ON" && m_chunk > 0)
            m_timer.start();
        return answer;
    }
    bool closed() { return m_peer.socket().state() == QAbstractSocket::UnconnectedState; }
    RawPeer &peer() { return m_peer; }

private:
    RawPeer m_peer;
    QTimer m_timer;
    QByteArray m_text;
    int m_chunk;
    // Grows by whole chunks, so it can end past the text: 48 for 44 bytes sent 16 at a time.
    qsizetype m_sent = 0;
};

// What this process holds for port 721 besides its listener: descriptors of
// connections (either end) and worker threads. Other subsystems start
// threads and sockets of their own in their own time, so the whole process
// is no steady baseline.
struct Footprint {
    int connections = 0;
    int workers = 0;

    static Footprint now(quint16 port)
    {
        // The inodes of the sockets this process has open, found through its descriptors.
        // /proc/net/tcp lists connections of other processes as well, and the inode is what tells
        // them apart.
        QSet<QByteArray> ours;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray target = QFile::encodeName(QFile::symLinkTarget(fds.filePath(fd)));
            // Qt may put a folder in front of the link's target, so the mark is searched for and
            // not expected at the start. Past its 8 characters, and without the closing bracket,
            // "socket:[12345]" leaves "12345".
            const qsizetype open = target.indexOf("socket:[");
            if (open >= 0)
                ours.insert(target.mid(open + 8).chopped(1));
        }
        Footprint f;
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (tcp.open(QIODevice::ReadOnly)) {
            tcp.readLine(); // the header
            // The table writes ports as four upper-case hex digits: 721 would be 02D1.
            const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
            while (!tcp.atEnd()) {
                const QList<QByteArray> field = tcp.readLine().simplified().split(' ');
                // After the split, fields 1 and 2 are the local and the remote address, 3 the
                // state and 9 the inode. A connection that the process has closed but the kernel
                // still remembers has no descriptor here, so it does not count.
                if (field.size() < 10 || field[3] == "0A" || !ours.contains(field[9]))
                    continue; // not ours, or a listener
                // With both ends in this process, one transfer has two lines: the node's with the
                // port as local, the peer's with it as remote. It counts as 2.
                if (field[1].endsWith(':' + hexPort) || field[2].endsWith(':' + hexPort))
                    ++f.connections;
            }
        }
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
            // The kernel keeps only 15 characters of a thread's name, and comm ends with a line
            // break, so the beginning is compared and not the whole.
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("UploadWorker"))
                ++f.workers;
        }
        return f;
    }
    bool operator==(const Footprint &) const = default;
};

// QCOMPARE finds this by the argument's type and prints the two numbers when footprints differ.
// QtTest frees the returned text, which QTest::toString allocates for that purpose.
char *toString(const Footprint &f)
{
    return QTest::toString(QStringLiteral("%1 connections, %2 workers").arg(f.connections).arg(f.workers));
}

} // namespace

class TestUploadService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aFileIsSentWithItsCount_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("finalStatus");
        QTest::addColumn<QString>("percent");

        const int several = 600 * 1024 + 7; // more than two blocks and a piece
        QTest::newRow("whole file in several blocks") << several << QByteArray("\\music\\a.bin") << QByteArray("0")
                                                      << several << "Done" << "100%";
        QTest::newRow("resume at 600 of 1000") << 1000 << QByteArray("music\\a.bin") << QByteArray("600") << 400
                                               << "Done" << "100%";
        QTest::newRow("resume in the middle of a block")
            << several << QByteArray("\\music\\a.bin") << QByteArray("300001") << several - 300001 << "Done"
            << "100%";
        QTest::newRow("forward slashes") << 1000 << QByteArray("music/a.bin") << QByteArray("0") << 1000 << "Done"
                                         << "100%";
        // Nothing is left to send, yet this is a served upload: the count is 0 and the row ends as
        // "Done" at 100%.
        QTest::newRow("offset at the end") << 1000 << QByteArray("\\music\\a.bin") << QByteArray("1000") << 0
                                           << "Done" << "100%";
        QTest::newRow("empty file") << 0 << QByteArray("\\music\\a.bin") << QByteArray("0") << 0 << "Done"
                                    << "100%";
        QTest::newRow("negative offset reads as 0") << 1000 << QByteArray("\\music\\a.bin") << QByteArray("-5")
                                                    << 1000 << "Done" << "100%";
        QTest::newRow("offset that is no number") << 1000 << QByteArray("\\music\\a.bin") << QByteArray("12ab")
                                                  << 1000 << "Done" << "100%";
        // The count is size minus offset, 1000 - 1500 = -500, and no content follows it. The
        // percent keeps its first text, "0" without a sign.
        QTest::newRow("offset past the end") << 1000 << QByteArray("\\music\\a.bin") << QByteArray("1500") << -500
                                             << "Disconnected" << "0";
    }
    void aFileIsSentWithItsCount()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, offset);
        QFETCH(int, count);
        QFETCH(QString, finalStatus);
        QFETCH(QString, percent);

        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), size);

        const QByteArray got = fetch(alice, Bob, request(BobId, path, offset));
        // The content expected is the file's tail: for offset 600 of 1000, the last 400 bytes. A
        // negative count expects none, and must not reach right(), which would return the whole
        // array for it.
        const QByteArray expected =
            "GO_ON" + plainCount(count) + (count >= 0 ? content.right(count) : QByteArray());
        // Compared in three steps so that a failure can be read: first "GO_ON" and the count, then
        // the length, then the content as a plain yes or no, since hundreds of KiB of bytes would
        // tell nobody anything.
        QCOMPARE(got.left(9), expected.left(9));
        QCOMPARE(got.size(), expected.size());
        QVERIFY2(got == expected, "the content differs from the file");

        // The last byte can reach the downloader before the row gets its final status, so the
        // status is polled. Once it is there, the other cells are checked directly.
        QTRY_COMPARE(status(alice.onlyRow()), finalStatus);
        const ReportModel::Row *row = alice.onlyRow();
        QCOMPARE(row->caption, QStringLiteral("a.bin"));
        QCOMPARE(row->image, UploadService::UploadImage);
        QCOMPARE(row->cells.value(UploadService::SizeCell), QString::number(size));
        QCOMPARE(row->cells.value(UploadService::PercentCell), percent);
        QCOMPARE(row->cells.value(UploadService::PriorityCell), QStringLiteral("Normal"));
        QCOMPARE(row->cells.value(UploadService::UserCell), QStringLiteral("bob"));
        // The record holds the percent as a number: "100%" loses its sign before the conversion,
        // "0" has none to lose.
        QCOMPARE(row->rec.Percent, percent.chopped(percent.endsWith(QLatin1Char('%')) ? 1 : 0).toInt());
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
    }

    void refusedRequestsEndAfterGoOn_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("message");

        QTest::newRow("unknown identifier") << Bob << request("3F00001234", "\\music\\a.bin");
        QTest::newRow("known identifier from another address") << Mallory << request(BobId, "\\music\\a.bin");
        QTest::newRow("other tag") << Bob << QByteArray("<3F0000BEEF><DWX><F>\\music\\a.bin</F><Z>0</Z>");
        QTest::newRow("garbage") << Bob << QByteArray("GET / HTTP/1.0\r\n\r\n");
        // More than 1 MiB of path that no closing tag ever ends.
        QTest::newRow("huge request") << Bob << "<3F0000BEEF><DWL><F>" + QByteArray(1 << 20, 'a');
        QTest::newRow("parent folder piece") << Bob << request(BobId, "\\music\\..\\..\\outside.bin");
        // The full path is known only once Alice has her profile folder, so the test puts it in
        // place of this mark.
        QTest::newRow("absolute path") << Bob << request(BobId, "%OUTSIDE%");
        QTest::newRow("link out of the folder") << Bob << request(BobId, "\\link.bin");
        QTest::newRow("missing file") << Bob << request(BobId, "\\music\\b.bin");
        QTest::newRow("a folder") << Bob << request(BobId, "\\music\\");
        QTest::newRow("empty path") << Bob << request(BobId, "");
        QTest::newRow("private file without a grant") << Bob << request(BobId, "secret.bin*");
    }
    void refusedRequestsEndAfterGoOn()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, message);

        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        // The files are really there, so that a row is refused by the check it names and not
        // because nothing was found. Only the row about a missing file asks for a name that nobody
        // made.
        Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 1000);
        Alice::makeFile(alice.privateFolder() + QStringLiteral("secret.bin"), 1000);
        const QString outside = alice.profile() + QStringLiteral("/outside.bin");
        Alice::makeFile(outside, 1000);
        // Has to succeed: without the link the request for link.bin would be refused as a missing
        // file, and the test would pass without trying the link.
        QVERIFY(QFile::link(outside, alice.shared() + QStringLiteral("link.bin")));
        message.replace("%OUTSIDE%", QFile::encodeName(outside));

        // Every refusal looks the same from outside, "GO_ON" and then the end, with nothing to
        // tell an unknown user from a forbidden path. None leaves a row in the list.
        QCOMPARE(fetch(alice, from, message), QByteArray("GO_ON"));
        QCOMPARE(alice.list().count(), 0);
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
    }

    void privateFilesNeedAGrantFromTheSameAddress_data()
    {
        QTest::addColumn<QString>("grantedAt"); // empty: no grant
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("served");

        QTest::newRow("granted") << Bob << Bob << QByteArray("\\secret.bin*") << true;
        QTest::newRow("no grant") << QString() << Bob << QByteArray("\\secret.bin*") << false;
        // A grant holds for an identifier together with an address: bob's request from his own
        // address does not match one noted for another.
        QTest::newRow("grant given from another address") << Mallory << Bob << QByteArray("\\secret.bin*") << false;
        QTest::newRow("granted identifier named from another address")
            << Bob << Mallory << QByteArray("\\secret.bin*") << false;
        QTest::newRow("without the marker the shared folder is meant")
            << Bob << Bob << QByteArray("\\secret.bin") << false;
        // Seen from the private folder, this path leads to a file that exists and that bob could
        // have from the shared folder. The marker ties the request to the private folder, so it is
        // refused all the same.
        QTest::newRow("granted, but leaving the private folder")
            << Bob << Bob << QByteArray("\\..\\shared\\music\\a.bin*") << false;
    }
    void privateFilesNeedAGrantFromTheSameAddress()
    {
        QFETCH(QString, grantedAt);
        QFETCH(QString, from);
        QFETCH(QByteArray, path);
        QFETCH(bool, served);

        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 700);
        const QByteArray secret = Alice::makeFile(alice.privateFolder() + QStringLiteral("secret.bin"), 1000);
        // The grant is entered directly, without a password; the next test gets it through the
        // listing port.
        if (!grantedAt.isEmpty())
            alice.node->listing().grants().grant(QString::fromLatin1(BobId), grantedAt);

        const QByteArray got = fetch(alice, from, request(BobId, path));
        if (served) {
            QVERIFY(got == "GO_ON" + plainCount(1000) + secret);
            QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Done"));
            QCOMPARE(alice.onlyRow()->caption, QStringLiteral("secret.bin"));
        } else {
            QCOMPARE(got, QByteArray("GO_ON"));
            QCOMPARE(alice.list().count(), 0);
        }
    }

    // Follows the grant through the listing port. The right password opens the private folder, a
    // wrong one given later closes it again, and a password changed in the settings ends an
    // earlier grant without any new listing.
    void thePasswordGivenToTheListingOpensThePrivateFolder()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        alice.node->settings().passw = QStringLiteral("sesame");
        const QByteArray secret = Alice::makeFile(alice.privateFolder() + QStringLiteral("secret.bin"), 1000);
        const QByteArray served = "GO_ON" + plainCount(1000) + secret;
        auto askListing = [&](const QByteArray &password) {
            RawPeer peer(Bob);
            QVERIFY(peer.connectTo(AliceAddress, alice.port(Port::Listing)));
            peer.send("<3F0000BEEF><XPL><" + password + "></XPL>");
            // The answer is awaited before the peer goes away, so the listing has dealt with the
            // password when the download asks.
            QVERIFY(!peer.readExactly(5).isEmpty());
        };

        askListing("sesame");
        QVERIFY(fetch(alice, Bob, request(BobId, "secret.bin*")) == served);
        askListing("guess");
        QCOMPARE(fetch(alice, Bob, request(BobId, "secret.bin*")), QByteArray("GO_ON"));
        askListing("sesame");
        alice.node->settings().passw = QStringLiteral("changed");
        QCOMPARE(fetch(alice, Bob, request(BobId, "secret.bin*")), QByteArray("GO_ON"));
    }

    void theWholeRequestMustArriveWithinTheDeadline_data()
    {
        QTest::addColumn<int>("chunk"); // bytes sent per tick; 0: nothing at all
        QTest::addColumn<bool>("served");

        // The request is 44 bytes, a tick 50 ms, the deadline 1000 ms.
        QTest::newRow("nothing sent") << 0 << false;
        // At this pace the 44 bytes would need 44 * 50 = 2200 ms. Bytes keep coming at the
        // deadline, so this row fails if the wait starts anew with each byte.
        QTest::newRow("a byte per tick: still sending at the deadline") << 1 << false;
        QTest::newRow("in three pieces well within it") << 16 << true;
    }
    void theWholeRequestMustArriveWithinTheDeadline()
    {
        QFETCH(int, chunk);
        QFETCH(bool, served);

        Alice alice(0.02, Waits{1000, 30000});
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(alice.greet(Carol, "carol", CarolId));
        QVERIFY(alice.greet(Mallory, "mallory", MalloryId));
        // With a single slot, whoever holds it shows in the answer that the next one gets.
        alice.node->settings().max_up = 1;
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);
        const QByteArray whole = "GO_ON" + plainCount(5000) + content;

        Dripper dripper(Carol, request(CarolId, "\\music\\a.bin"), chunk, 50);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(dripper.start(alice), QByteArray("GO_ON"));
        // It holds the only slot meanwhile.
        QCOMPARE(fetch(alice, Mallory, request(BobId, "\\music\\a.bin")), QByteArray("MAXUP"));

        // Reading runs the event loop, which also drives the dripper's timer. The wait is four
        // times the deadline, so that a slow machine does not look like a connection left open.
        const QByteArray got = dripper.peer().readUntilClosed(alice.requestWait() * 4);
        QVERIFY2(dripper.closed(), "the connection outlived the deadline");
        if (served) {
            // start() has already read the five bytes of "GO_ON", so only the rest of the answer
            // is compared.
            QVERIFY(got == whole.mid(5));
        } else {
            QCOMPARE(got, QByteArray());
            // Half the deadline is enough to show that the node waited for the request and did not
            // close at once.
            QVERIFY2(clock.elapsed() >= alice.requestWait() / 2, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(alice.list().count(), 0);
        }
        // The slot is free again for a real downloader.
        QVERIFY(fetch(alice, Bob, request(BobId, "\\music\\a.bin")) == whole);
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
    }

    void anAddressLateWithItsRequestLetsAWaitingOneGoFirst()
    {
        Alice alice(0.02, Waits{1000, 30000});
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(alice.greet(Mallory, "mallory", MalloryId));
        alice.node->settings().max_up = 1;
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);
        const QByteArray whole = "GO_ON" + plainCount(5000) + content;

        RawPeer silent(Mallory);
        QVERIFY(silent.connectTo(AliceAddress, alice.port()));
        QCOMPARE(silent.readExactly(5), QByteArray("GO_ON"));
        // This refusal is what makes bob a waiting address. He keeps no connection open for it;
        // the service remembers that he asked.
        QCOMPARE(fetch(alice, Bob, request(BobId, "\\music\\a.bin")), QByteArray("MAXUP"));
        QVERIFY(silent.waitForClosed(alice.requestWait() * 4));

        // Asking again at once, it does not take back the slot it lost.
        RawPeer again(Mallory);
        QVERIFY(again.connectTo(AliceAddress, alice.port()));
        QCOMPARE(again.readExactly(5), QByteArray("MAXUP"));
        QVERIFY(fetch(alice, Bob, request(BobId, "\\music\\a.bin")) == whole);
        // Nobody waits now.
        RawPeer third(Mallory);
        QVERIFY(third.connectTo(AliceAddress, alice.port()));
        QCOMPARE(third.readExactly(5), QByteArray("GO_ON"));
    }

    void aDripFloodGivesEverySlotBack()
    {
        Alice alice(0.02, Waits{1000, 30000});
        QVERIFY(alice.greet(Bob, "bob", BobId));
        alice.node->settings().max_up = 4;
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);

        // Four known users, each dripping from its own address.
        for (int i = 0; i < 4; ++i)
            QVERIFY(alice.greet(QStringLiteral("127.0.1.%1").arg(10 + i), "drip", "3F0000D00" + QByteArray::number(i)));
        {
            // From four addresses, a byte every 50 ms of a request that never ends.
            const QByteArray endless = "<3F0000BEEF><DWL><F>" + QByteArray(4000, 'a');
            std::vector<std::unique_ptr<Dripper>> flood;
            QStringList answers;
            for (int i = 0; i < 40; ++i) {
                const QString from = QStringLiteral("127.0.1.%1").arg(10 + i % 4);
                flood.push_back(std::make_unique<Dripper>(from, endless, 1, 50));
                answers << QString::fromLatin1(flood.back()->start(alice));
            }
            QCOMPARE(answers.count(QStringLiteral("GO_ON")) + answers.count(QStringLiteral("MAXUP")), 40);
            // At least four and not exactly four: while the 40 connections are being started,
            // slots come free at their deadline or pass from one address to another, and later
            // drippers can get them.
            QVERIFY(answers.count(QStringLiteral("GO_ON")) >= 4);

            auto allClosed = [&] {
                return std::all_of(flood.begin(), flood.end(), [](auto &d) { return d->closed(); });
            };
            QVERIFY(QTest::qWaitFor(allClosed, alice.requestWait() * 4));
            for (auto &dripper : flood)
                QCOMPARE(dripper->peer().readUntilClosed(0), QByteArray()); // nothing after the answer
            QVERIFY(fetch(alice, Bob, request(BobId, "\\music\\a.bin"))
                    == "GO_ON" + plainCount(5000) + content);
        }
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
        // Checked after the block above, which destroys the drippers: the footprint counts both
        // ends of a connection, so the test's own sockets would keep it from reaching zero.
        QTRY_COMPARE(Footprint::now(alice.port()), Footprint{});
    }

    void strangersHoldNoSlot()
    {
        Alice alice(0.02, Waits{1000, 30000});
        QVERIFY(alice.greet(Bob, "bob", BobId));
        alice.node->settings().max_up = 1;
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);
        // Addresses no user is known at, each dripping an endless request.
        std::vector<std::unique_ptr<Dripper>> flood;
        for (int i = 0; i < 20; ++i) {
            flood.push_back(std::make_unique<Dripper>(QStringLiteral("127.0.1.%1").arg(20 + i),
                                                      "<3F0000BEEF><DWL><F>" + QByteArray(4000, 'a'), 1, 50));
            // All twenty are let in although max_up is 1: a connection from an address without a
            // known user does not count against the slots. It is ended by the request's deadline
            // instead.
            QCOMPARE(flood.back()->start(alice), QByteArray("GO_ON"));
        }
        // The one slot is still there for a user.
        QVERIFY(fetch(alice, Bob, request(BobId, "\\music\\a.bin"))
                == "GO_ON" + plainCount(5000) + content);
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(flood.begin(), flood.end(), [](auto &d) { return d->closed(); }); },
                                alice.requestWait() * 4));
    }

    void anAddressGivesUpASlotItHasNotUsedToAnotherAddress()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(alice.greet(Mallory, "mallory", MalloryId));
        alice.node->settings().max_up = 4;
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);

        std::vector<std::unique_ptr<RawPeer>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawPeer>(Mallory));
            QVERIFY(held.back()->connectTo(AliceAddress, alice.port()));
            QCOMPARE(held.back()->readExactly(5), QByteArray("GO_ON"));
        }
        // Alone, one address may use every slot.
        QCOMPARE(fetch(alice, Mallory, request(BobId, "\\music\\a.bin")), QByteArray("MAXUP"));

        // Another address takes the oldest slot whose request has not come yet.
        QVERIFY(fetch(alice, Bob, request(BobId, "\\music\\a.bin"))
                == "GO_ON" + plainCount(5000) + content);
        // The front one connected first and so is the oldest. One slot is all that bob needs, so
        // the three after it have to stay connected.
        QVERIFY(held.front()->waitForClosed());
        QCOMPARE(held.front()->readUntilClosed(0), QByteArray());
        for (size_t i = 1; i < held.size(); ++i)
            QCOMPARE(held[i]->socket().state(), QAbstractSocket::ConnectedState);
        held.clear();
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
    }

    void aPeerHoldingSlotsYieldsTheNextOneToAWaitingAddress()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(alice.greet(Carol, "carol", CarolId));
        alice.node->settings().max_up = 2;
        // Larger than the buffers between the two ends, so carol's uploads cannot finish while she
        // reads nothing, and both slots stay in use for as long as the test needs them.
        QVERIFY(Alice::makeSparse(alice.shared() + QStringLiteral("big.bin"), Big));
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);
        const QByteArray whole = "GO_ON" + plainCount(5000) + content;

        // Carol's two downloads run: they are not cut for bob, who waits.
        auto first = std::make_unique<SlowPeer>(Carol);
        SlowPeer second(Carol);
        QVERIFY(first->start(alice, request(CarolId, "big.bin")));
        QVERIFY(second.start(alice, request(CarolId, "big.bin")));
        QCOMPARE(fetch(alice, Bob, request(BobId, "\\music\\a.bin")), QByteArray("MAXUP"));

        // The slot that carol frees is kept for bob while he waits.
        first->abort();
        first.reset();
        // The service has to notice the freed slot before carol asks again. Otherwise her "MAXUP"
        // could come from two slots still in use and would say nothing about the one kept for bob.
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("1 uploads"));
        QCOMPARE(fetch(alice, Carol, request(CarolId, "\\music\\a.bin")), QByteArray("MAXUP"));
        QVERIFY(fetch(alice, Bob, request(BobId, "\\music\\a.bin")) == whole);
        // Nobody waits now: carol may use both slots again.
        QVERIFY(fetch(alice, Carol, request(CarolId, "\\music\\a.bin")) == whole);

        second.abort();
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
    }

    void aDownloaderThatStopsReadingIsDisconnected_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("port 721") << false;
        // What is encrypted and not yet taken by the kernel is as unsent as
        // the rest: a downloader that stops reading stalls the upload there too.
        QTest::newRow("through the secure port") << true;
    }
    void aDownloaderThatStopsReadingIsDisconnected()
    {
        QFETCH(bool, secure);
        // The stall wait is cut to 1 second, while the request's stays at 5, so the disconnect
        // seen below is the stall's.
        Alice alice(0.02, Waits{5000, 1000});
        QVERIFY(alice.greet(Bob, "bob", BobId));
        alice.node->settings().max_up = 1;
        QVERIFY(Alice::makeSparse(alice.shared() + QStringLiteral("big.bin"), Big));
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);
        QTemporaryDir keys;
        // Bob has no node of his own here, so his key is made in a temporary folder. One key
        // serves both of his connections.
        const std::optional<QSslConfiguration> bobsKey = secure
            ? std::optional(secureConfiguration(CopyIdentity::loadOrCreate(keys.path())))
            : std::nullopt;
        // The footprint has to look at the port really connected to; through the secure port
        // nothing goes over the transfer port.
        const quint16 port = alice.port(secure ? Port::Secure : Port::Transfer);

        {
            SlowPeer peer(Bob, bobsKey);
            QElapsedTimer clock;
            clock.start();
            QVERIFY(peer.start(alice, request(BobId, "big.bin")));
            QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Uploading"));
            QCOMPARE(Footprint::now(port), (Footprint{2, 1})); // both ends, one worker
            QTRY_COMPARE_WITH_TIMEOUT(status(alice.onlyRow()), QStringLiteral("Disconnected"), alice.stallWait() * 10);
            // The clock started before the connection did, so the time up to the disconnect
            // includes the full stall wait. Less would mean that the upload was cut while it could
            // still go on.
            QVERIFY2(clock.elapsed() >= alice.stallWait(), qPrintable(QString::number(clock.elapsed())));
            // The node closed the connection; what reached the kernel still arrives.
            QVERIFY(peer.drain());
            // 9 + Big would be the complete answer. Fewer bytes show that the node gave up in the
            // middle of the file.
            QVERIFY(peer.received < 9 + qint64(Big));
            QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));

            // Its slot, the only one, serves the next downloader.
            SlowPeer next(Bob, bobsKey);
            QVERIFY(next.start(alice, request(BobId, "\\music\\a.bin")));
            QVERIFY(next.drain());
            QCOMPARE(next.all, "GO_ON" + plainCount(5000) + content);
        }
        QTRY_COMPARE(Footprint::now(port), Footprint{});
    }

    // A service that no longer serves drops at once the socket that the
    // secure port hands it. The handshake's last message and the line naming
    // the port come in one read here, and the socket is still busy with that
    // read as the door finds the line: handed over right there, it would be
    // used after it is gone (a crash), as one moved to a worker right there
    // would be driven from two threads at once.
    void aSecureConnectionAfterStopIsClosedUntouched()
    {
        Alice alice;
        // Only the upload service stops. The node's secure port goes on accepting, so the
        // connection still gets as far as being handed over.
        alice.uploads().stop();
        QTemporaryDir keys;
        QSslSocket peer;
        peer.bind(QHostAddress(Bob));
        peer.setSslConfiguration(secureConfiguration(CopyIdentity::loadOrCreate(keys.path())));
        connect(&peer, &QSslSocket::sslErrors, &peer,
                [&peer](const QList<QSslError> &errors) { peer.ignoreSslErrors(errors); });
        QSignalSpy encrypted(&peer, &QSslSocket::encrypted);
        peer.connectToHostEncrypted(AliceAddress, alice.port(Port::Secure), QString());
        // Held until the handshake is done, then sent with its last message.
        peer.write(SecurePreamble::build(Port::Transfer, SecurePreamble::PlainLevel));
        QTRY_COMPARE(peer.state(), QAbstractSocket::UnconnectedState);
        // Without a finished handshake the closed socket would prove nothing: the connection would
        // have ended before the service was given it.
        QCOMPARE(encrypted.count(), 1);
        QCOMPARE(peer.readAll(), QByteArray()); // not even "GO_ON"
    }

    void maxUpServesThatManyAndCountsTheWaiting()
    {
        Alice alice(0.1); // the served ones wait 5 s for their request
        QVERIFY(alice.greet(Bob, "bob", BobId));
        alice.node->settings().max_up = 4;
        const QByteArray content = Alice::makeFile(alice.shared() + QStringLiteral("music/a.bin"), 5000);

        // All twenty connect before any answer is read, and the answers are then sorted without
        // minding which connection got which.
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 20; ++i) {
            peers.push_back(std::make_unique<RawPeer>(Bob));
            QVERIFY(peers.back()->connectTo(AliceAddress, alice.port()));
        }
        std::vector<RawPeer *> served;
        int refused = 0;
        for (auto &peer : peers) {
            const QByteArray answer = peer->readExactly(5);
            if (answer == "GO_ON") {
                served.push_back(peer.get());
            } else {
                QCOMPARE(answer, QByteArray("MAXUP"));
                QVERIFY(peer->waitForClosed());
                QCOMPARE(peer->readUntilClosed(0), QByteArray());
                ++refused;
            }
        }
        QCOMPARE(int(served.size()), 4);
        QCOMPARE(refused, 16);
        // Those still waiting for their request hold their slots.
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("4 uploads"));

        for (RawPeer *peer : served)
            peer->send(request(BobId, "\\music\\a.bin"));
        // All four requests are out before the first answer is read, so the uploads run side by
        // side and each must still bring the whole file.
        for (RawPeer *peer : served)
            QVERIFY(peer->readUntilClosed(10000) == plainCount(5000) + content);
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
        // Bob was refused sixteen times and so counts as waiting himself. That holds back other
        // addresses, not his own.
        QCOMPARE(fetch(alice, Bob, request(BobId, "\\music\\a.bin")).left(5), QByteArray("GO_ON"));
    }

    void cancelEndsTheUploadAndClosesTheConnection()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(Alice::makeSparse(alice.shared() + QStringLiteral("big.bin"), Big));
        SlowPeer peer(Bob);
        QVERIFY(peer.start(alice, request(BobId, "big.bin")));
        QCOMPARE(peer.count, Big);
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Uploading"));
        const quint64 id = alice.onlyRow()->id;
        // Cancel is offered while the upload runs; the last line of the test checks that it no
        // longer is once the row says "Canceled".
        QVERIFY(alice.uploads().pp_uploadPopup({id}).cancel);

        alice.uploads().terminClick({id});
        QVERIFY(peer.drain());
        // The peer read nothing between the count and the cancel, and Big does not fit the
        // buffers. Fewer than 9 + Big bytes therefore means that the worker stopped before the end
        // of the file.
        QVERIFY2(peer.received < 9 + qint64(Big), "the whole file was sent");
        QTRY_COMPARE(status(alice.list().find(id)), QStringLiteral("Canceled"));
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
        QVERIFY(!alice.uploads().pp_uploadPopup({id}).cancel);
    }

    void priorityChangesAfterTheNextBlock()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(Alice::makeSparse(alice.shared() + QStringLiteral("big.bin"), Big));
        SlowPeer peer(Bob);
        QVERIFY(peer.start(alice, request(BobId, "big.bin")));
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Uploading"));
        const quint64 id = alice.onlyRow()->id;

        // The choice shows in the menu at once, while the row's cell changes only when the worker
        // has taken it over. The checks below keep these two moments apart.
        alice.uploads().tp_levelClick({id}, 1);
        UploadService::MenuState menu = alice.uploads().pp_uploadPopup({id});
        QVERIFY(menu.priority);
        QCOMPARE(menu.checkedPriority, std::optional<int>(1));
        // The worker is held by the stalled peer: nothing applied yet.
        QCOMPARE(alice.onlyRow()->cells.value(UploadService::PriorityCell), QStringLiteral("Normal"));

        // Reading lets the worker finish its block and see the new level. The 4 MiB are an eighth
        // of Big, so the row's percent has to have left 0 as well.
        QCOMPARE(peer.take(4 * 1024 * 1024).size(), 4 * 1024 * 1024);
        QTRY_COMPARE(alice.onlyRow()->cells.value(UploadService::PriorityCell), QStringLiteral("High"));
        QVERIFY(alice.onlyRow()->rec.Percent > 0);

        alice.uploads().terminClick({id});
        QVERIFY(peer.drain());
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Canceled"));
    }

    void theSpeedCellFollowsTheBytesSent()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(Alice::makeSparse(alice.shared() + QStringLiteral("big.bin"), Big));
        alice.uploads().setSpeedInterval(100);
        SlowPeer peer(Bob);
        QVERIFY(peer.start(alice, request(BobId, "big.bin")));
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Uploading"));
        ReportModel::Row *row = alice.onlyRow();
        QCOMPARE(row->cells.value(UploadService::SpeedCell), QStringLiteral("0,00"));

        // A tick shows the bytes sent since the one before, in KiB: none
        // while the downloader reads nothing, some while it reads.
        const QString idle = TransferText::speedCell(0);
        // Reached only when the kernel's buffers are full: until then bytes leave the node
        // although the downloader reads none.
        QTRY_COMPARE(row->cells.value(UploadService::SpeedCell), idle);
        double most = 0;
        // A speed above zero may last for a single tick of 100 ms, which polling could miss, so
        // each change of the list is looked at and the highest value kept. The 5 characters cut
        // off are " Kb/s", and the number is read in the default locale.
        connect(&alice.list(), &QAbstractItemModel::dataChanged, this, [&] {
            QString speed = row->cells.value(UploadService::SpeedCell);
            if (speed.endsWith(QStringLiteral(" Kb/s")))
                most = std::max(most, QLocale().toDouble(speed.chopped(5)));
        });
        QCOMPARE(peer.take(8 * 1024 * 1024).size(), 8 * 1024 * 1024);
        QTRY_VERIFY(most > 0);
        // 32 MiB are 32768 KiB, so even the whole file sent within one tick would not show more. A
        // larger figure would mean bytes counted twice or a wrong unit.
        QVERIFY2(most <= Big / 1024, qPrintable(QString::number(most)));
        QTRY_COMPARE(row->cells.value(UploadService::SpeedCell), idle);

        alice.uploads().terminClick({row->id});
        QVERIFY(peer.drain());
    }

    void doneRowsStayUnlessAutoClean()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        Alice::makeFile(alice.shared() + QStringLiteral("a.bin"), 1000);
        Alice::makeFile(alice.shared() + QStringLiteral("b.bin"), 1000);

        QCOMPARE(fetch(alice, Bob, request(BobId, "a.bin")).size(), 1009);
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Done"));
        alice.node->settings().acc2 = true;
        // The row of b.bin comes and goes, and the list holds one row before and after it. Only
        // the removal signal shows that it was there.
        QSignalSpy removed(&alice.list(), &QAbstractItemModel::rowsRemoved);
        QCOMPARE(fetch(alice, Bob, request(BobId, "b.bin")).size(), 1009);
        QTRY_COMPARE(removed.count(), 1);
        QCOMPARE(alice.onlyRow()->caption, QStringLiteral("a.bin"));
        QCOMPARE(status(alice.onlyRow()), QStringLiteral("Done"));
    }

    void rowsAreTakenOverUnlessDone()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        Alice::makeFile(alice.shared() + QStringLiteral("a.bin"), 1000);

        // An offset of 1500 in a file of 1000 is a quick way to a row that ends as "Disconnected".
        // The next request for the same name has to go on in that row, under the same id.
        fetch(alice, Bob, request(BobId, "a.bin", "1500"));
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Disconnected"));
        const quint64 first = alice.onlyRow()->id;

        QCOMPARE(fetch(alice, Bob, request(BobId, "a.bin", "0")).size(), 1009);
        QTRY_COMPARE(status(alice.list().find(first)), QStringLiteral("Done"));
        QCOMPARE(alice.list().count(), 1);
        QCOMPARE(alice.list().find(first)->cells.value(UploadService::PercentCell), QStringLiteral("100%"));

        QCOMPARE(fetch(alice, Bob, request(BobId, "a.bin", "0")).size(), 1009);
        // A row that is "Done" is not used again: the third request gets a row of its own, and the
        // first keeps its status.
        QTRY_COMPARE(alice.list().count(), 2);
        QTRY_COMPARE(status(alice.list().rowAt(1)), QStringLiteral("Done"));
        QCOMPARE(status(alice.list().find(first)), QStringLiteral("Done"));
    }

    void aWorkerWhoseRowWasTakenOverLeavesItAlone()
    {
        Alice alice;
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(Alice::makeSparse(alice.shared() + QStringLiteral("big.bin"), Big));
        SlowPeer stalled(Bob);
        QVERIFY(stalled.start(alice, request(BobId, "big.bin")));
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Uploading"));
        const quint64 id = alice.onlyRow()->id;

        // A second upload of the same name takes the row and finishes it.
        const QByteArray tail = fetch(alice, Bob, request(BobId, "big.bin", QByteArray::number(Big - 10)));
        // "GO_ON", the count and the last 10 bytes of Big. So little is left from that offset that
        // the second upload finishes while the first is still stalled.
        QCOMPARE(tail.size(), 5 + 4 + 10);
        QTRY_COMPARE(status(alice.onlyRow()), QStringLiteral("Done"));
        QCOMPARE(alice.onlyRow()->id, id);

        // The first one now fails; its row is no longer its own.
        stalled.abort();
        // The first worker has ended only when the count is down to zero. Looking at the row any
        // sooner could miss a late change by that worker.
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
        QCOMPARE(alice.list().count(), 1);
        QCOMPARE(status(alice.onlyRow()), QStringLiteral("Done"));
        QCOMPARE(alice.onlyRow()->cells.value(UploadService::PercentCell), QStringLiteral("100%"));
    }

    void menuStateFollowsTheSelection_data()
    {
        QTest::addColumn<QList<int>>("selected"); // row indexes
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("priority");
        QTest::addColumn<int>("checked"); // -9: none

        QTest::newRow("nothing selected") << QList<int>{} << false << false << -9;
        QTest::newRow("an upload running") << QList<int>{0} << true << true << -1;
        // The menu still marks the level that a finished upload had, but does not let it be
        // changed.
        QTest::newRow("a finished upload") << QList<int>{1} << false << false << 2;
        QTest::newRow("a canceled upload") << QList<int>{2} << false << false << 0;
        QTest::newRow("two rows") << QList<int>{0, 1} << false << false << -9;
    }
    void menuStateFollowsTheSelection()
    {
        QFETCH(QList<int>, selected);
        Alice alice;
        UploadService &uploads = alice.uploads();
        // Clean does not need a selection: it is off for the empty list here, and on below for
        // every row of the table, the one with nothing selected included.
        QVERIFY(!uploads.pp_uploadPopup({}).clean);
        const QStringList statuses{QStringLiteral("Uploading"), QStringLiteral("Done"), QStringLiteral("Canceled"),
                                   QStringLiteral("Disconnected")};
        const QList<int> priorities{-1, 2, 0, 0};
        for (int i = 0; i < statuses.size(); ++i) {
            // Rows made by hand, with no worker behind them: the status in the seventh cell and
            // the record's priority are all that the menu gets to go by.
            ReportModel::Row *row = alice.list().addRow(QStringLiteral("f%1").arg(i), UploadService::UploadImage,
                                                        {QStringLiteral("1"), {}, {}, {}, {}, {}, statuses[i]});
            row->rec.Priority = priorities[i];
        }
        QList<quint64> ids;
        for (int index : selected)
            ids << alice.list().rowAt(index)->id;

        const UploadService::MenuState menu = uploads.pp_uploadPopup(ids);
        QVERIFY(menu.clean);
        QTEST(menu.cancel, "cancel");
        QTEST(menu.priority, "priority");
        QTEST(menu.checkedPriority.value_or(-9), "checked");
    }

    void cleanRemovesAllButRunningUploads()
    {
        Alice alice;
        for (const QString &s : {QStringLiteral("Done"), QStringLiteral("Uploading"), QStringLiteral("Canceled"),
                                 QStringLiteral("Disconnected"), QStringLiteral("Uploading")})
            alice.list().addRow(s, UploadService::UploadImage, {{}, {}, {}, {}, {}, {}, s});
        // The running uploads stand second and last, with rows to remove before and between them,
        // so a removal that loses its place in the list would show.
        alice.uploads().upcleanClick();
        QCOMPARE(alice.list().count(), 2);
        QCOMPARE(status(alice.list().rowAt(0)), QStringLiteral("Uploading"));
        QCOMPARE(status(alice.list().rowAt(1)), QStringLiteral("Uploading"));
    }

    void commandsNeedExactlyOneRow()
    {
        Alice alice;
        ReportModel::Row *a = alice.list().addRow(QStringLiteral("a"), 12, {{}, {}, {}, {}, {}, {}, "Uploading"});
        ReportModel::Row *b = alice.list().addRow(QStringLiteral("b"), 12, {{}, {}, {}, {}, {}, {}, "Uploading"});
        // With two rows selected both commands have to do nothing, so below neither row may carry
        // a request and the priority must still be 0.
        alice.uploads().terminClick({a->id, b->id});
        alice.uploads().tp_levelClick({a->id, b->id}, 2);
        QVERIFY(!a->rec.Flags->CancelRequested && !b->rec.Flags->CancelRequested);
        QVERIFY(!a->rec.Flags->PriorityChanged && a->rec.Priority == 0);

        // For a single row the level goes into its record, which the menu reads, and into its
        // Flags together with PriorityChanged, so that a running upload can take it over.
        alice.uploads().tp_levelClick({b->id}, -2);
        QCOMPARE(b->rec.Priority, -2);
        QCOMPARE(b->rec.Flags->Priority.load(), -2);
        QVERIFY(b->rec.Flags->PriorityChanged);
        alice.uploads().terminClick({a->id});
        QVERIFY(a->rec.Flags->CancelRequested);
    }

    void closingEndsTransfersInFlightPromptly()
    {
        Alice alice(1.0); // the program's own waits: 5 s for a request
        QVERIFY(alice.greet(Bob, "bob", BobId));
        QVERIFY(Alice::makeSparse(alice.shared() + QStringLiteral("big.bin"), Big));
        // Four connections in different states when the node closes: two uploads stalled by their
        // readers, one that never sends its request, and one whose request is on its way.
        SlowPeer first(Bob), second(Bob);
        QVERIFY(first.start(alice, request(BobId, "big.bin")));
        QVERIFY(second.start(alice, request(BobId, "big.bin")));
        RawPeer silent(Bob);
        QVERIFY(silent.connectTo(AliceAddress, alice.port()));
        QCOMPARE(silent.readExactly(5), QByteArray("GO_ON"));
        RawPeer asking(Bob);
        QVERIFY(asking.connectTo(AliceAddress, alice.port()));
        QCOMPARE(asking.readExactly(5), QByteArray("GO_ON"));
        QTRY_COMPARE(alice.uploads().statusText(), QStringLiteral("4 uploads"));
        // Its worker may be reading it or asking the ui thread, which is busy closing.
        asking.send(request(BobId, "big.bin"));

        QElapsedTimer clock;
        clock.start();
        alice.node->close();
        // The limit lies well below the 5 seconds allowed for a request and the 30 seconds for a
        // stall, so closing has to interrupt the workers; waiting for them to run out would take
        // too long.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // Compared once and not polled: when close() returns, the uploads have to be over already.
        QCOMPARE(alice.uploads().statusText(), QStringLiteral("0 uploads"));
        QVERIFY(first.drain());
        QVERIFY(second.drain());
        QVERIFY(silent.waitForClosed());
        QVERIFY(asking.waitForClosed());
        QVERIFY(first.received < 9 + qint64(Big));
    }
};

QTEST_GUILESS_MAIN(TestUploadService)
#include "tst_uploadservice.moc"
