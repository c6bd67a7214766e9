/*
 * Drives the download side of a file-sharing program end to end over loopback TCP and checks rows,
 * files on disk, resume records, log lines and the bytes sent to the owner. A test builds a
 * TestBed, puts a Downloader on it and clicks a file; the other end is either a scripted
 * FakeUploader or a second real node. Clicks start work that finishes later, so tests wait with
 * QTRY macros or a signal spy before reading results. Both ends take their port from the same bed,
 * and an uploader's scripts have to be set before the click that uses them.
 */
#include "app/core/IniFile.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/ResumeRecords.h"
#include "transfer/core/TransferText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Different loopback addresses let several copies listen on the same port number on one machine.
// The ids are separate from the addresses: rows and partial file names carry the id, connections
// go to the address.
const QString Alice = QStringLiteral("127.0.1.2");
const QString BobAddress = QStringLiteral("127.0.1.3");
const QString BobId = QStringLiteral("3F0000BEEF");
const QString CarolAddress = QStringLiteral("127.0.1.4");
const QString CarolId = QStringLiteral("3F0000CAFE");

// Lowest byte first, whatever the byte order of the machine. The cast to unsigned makes the shifts
// well defined for negative values: 1000 gives E8 03 00 00 and -5 gives FB FF FF FF.
QByteArray le32(qint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        out[i] = char((quint32(value) >> (8 * i)) & 0xff);
    return out;
}

// Hex digests keep a failed comparison of large files down to two short strings, and they can be
// put in a set when the order of two files is not known.
QByteArray md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// The uploader's side of port 721 played by a raw server: each connection
// follows a script, and the exact request bytes are kept.
class FakeUploader : public QObject
{
public:
    // What goes out where the four count bytes belong: the real number, nothing at all, two bytes
    // of the four, or -5. Only Proper goes on to send content.
    enum class Count { Proper, Missing, Truncated, Negative };
    // The behaviour of one connection. The defaults describe a well-behaved owner: accept,
    // announce exactly what remains, send it in one go and close.
    struct Script {
        QByteArray answer = "GO_ON";
        Count count = Count::Proper;
        // With 20000 bytes left and a delta of -500 the count says 19500 and only 19500 bytes
        // follow. A positive delta would announce more than is ever sent.
        qint32 countDelta = 0;   // announced = remaining + delta; less is sent when the file is short
        // Counted from the offset the request asked for, not from the start of the file: a request
        // at 4000 with a cut at 3000 leaves the downloader holding 7000 bytes.
        qsizetype cutAt = -1;    // content bytes sent before ending or stalling; -1: all
        bool holdOpen = false;   // after cutAt: keep the connection open, sending nothing
        QByteArray trailing;     // sent after the content: bytes beyond the count
        int trickle = 0;         // content sent in pieces of this many bytes every 10 ms; 0: at once
    };

    // The QVERIFY2 macro returns from the constructor when the port can't be bound, so the test is
    // marked failed and no connection is ever accepted. Content is taken by value and moved, so
    // the caller's copy stays usable for comparing.
    FakeUploader(const QString &address, quint16 port, QByteArray content)
        : m_content(std::move(content))
    {
        QVERIFY2(m_server.listen(QHostAddress(address), port), qPrintable(m_server.errorString()));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time; taking just one could leave another unanswered.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    void setContent(const QByteArray &content) { m_content = content; }
    // Taken in order; the last one serves every further connection.
    QList<Script> scripts{Script{}};
    // Shorter than the connection count when an owner answers something other than GO_ON, because
    // such a connection is closed before its request is read.
    QList<QByteArray> requests; // one per connection that sent one
    int connections = 0;
    // The guarded pointers turn null when a socket is deleted, so a test can ask about an old
    // connection without touching freed memory.
    QList<QPointer<QTcpSocket>> sockets;

    // Reads the resume position out of the <Z> tag, such as 20000 from <Z>20000</Z>. Without a tag
    // the result is -1, which no real offset can equal.
    static qint64 offsetOf(const QByteArray &request)
    {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<Z>(\\d+)</Z>"))
                                              .match(QString::fromLatin1(request));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }

private:
    void accept(QTcpSocket *socket)
    {
        ++connections;
        sockets << socket;
        // With two scripts the first connection removes the first and every later one reads the
        // second, which is never taken out. The list must therefore hold at least one script. The
        // copy is needed because the list changes while this connection is still being served.
        const Script script = scripts.size() > 1 ? scripts.takeFirst() : scripts.constFirst();
        // The uploader speaks first: the answer goes out on connect, before a byte of the request
        // has been read.
        socket->write(script.answer);
        // disconnectFromHost sends what is still waiting to be written before it closes, so the
        // refusal word does reach the downloader.
        if (script.answer != "GO_ON") {
            socket->disconnectFromHost();
            return;
        }
        // TCP may deliver the request in pieces, so they are gathered across readyRead signals.
        // The lambda shares ownership of the buffer, which gives each connection its own and keeps
        // it alive after this method returns.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, script, buffer] {
            *buffer += socket->readAll();
            // The closing </Z> is the last part of a request, so nothing is served until it has
            // arrived.
            if (!buffer->contains("</Z>") || buffer->isNull())
                return;
            requests << *buffer;
            // A copy, because the buffer is emptied before serve runs. Emptying it means that
            // stray bytes arriving later don't contain the old </Z> and can't have the same
            // request answered twice.
            const QByteArray request = *buffer;
            *buffer = QByteArray(); // null: answered
            serve(socket, script, request);
        });
    }

    void serve(QTcpSocket *socket, const Script &script, const QByteArray &request)
    {
        const qint64 offset = offsetOf(request);
        // An offset equal to the content size leaves nothing, so the count becomes 0 and no
        // content follows. That is the case of a partial file that is already whole.
        QByteArray rest = m_content.mid(offset);
        switch (script.count) {
        // The connection was accepted with GO_ON and the request read, then it closes without a
        // count. The downloader reports this as a refused file.
        case Count::Missing:
            socket->disconnectFromHost();
            return;
        case Count::Truncated:
            // Two bytes of the four, then the close: the downloader can never put a whole count
            // together.
            socket->write(le32(qint32(rest.size())).left(2));
            socket->disconnectFromHost();
            return;
        case Count::Negative:
            // Goes out as FB FF FF FF, which is 4294967291 when read as unsigned, far beyond the
            // size of any file in these tests.
            socket->write(le32(-5));
            socket->disconnectFromHost();
            return;
        case Count::Proper:
            break;
        }
        const qint32 announced = qint32(rest.size()) + script.countDelta;
        socket->write(le32(announced));
        // Keeps the bytes sent in line with a lowered count. When the count was raised, the
        // content is left as it is and simply ends early.
        if (announced < rest.size())
            rest.truncate(announced);
        // Comes after the count was written, so a cut transfer still announces the full remainder
        // and the downloader can tell that bytes are missing.
        if (script.cutAt >= 0)
            rest.truncate(script.cutAt);
        // Only a cut transfer can stay open. holdOpen without a cutAt changes nothing, since a
        // complete transfer always ends with a close.
        const bool close = script.cutAt < 0 || !script.holdOpen;
        const QByteArray trailing = script.cutAt < 0 ? script.trailing : QByteArray();
        if (script.trickle <= 0) {
            socket->write(rest + trailing);
            if (close)
                socket->disconnectFromHost();
            return;
        }
        // The socket is the timer's parent and also the context of the connection, so a downloader
        // that hangs up and has its socket deleted takes the timer with it. The lambda copies
        // content and script because serve returns before the first tick; only the progress
        // counter is shared between ticks.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [=] {
            // mid shortens the last piece by itself. 300 KiB in pieces of 1024 takes 300 ticks,
            // about three seconds, which is the time a test has to act on a running download.
            socket->write(rest.mid(*sent, script.trickle));
            *sent += script.trickle;
            // The tick that sends the last piece also stops the timer and closes, so no further
            // tick writes to a socket that is closing.
            if (*sent >= rest.size()) {
                timer->stop();
                socket->write(trailing);
                if (close)
                    socket->disconnectFromHost();
            }
        });
        timer->start(10);
    }

    // Sockets handed out by nextPendingConnection are children of the server, so they are deleted
    // together with it and nothing here frees them by hand.
    QTcpServer m_server;
    QByteArray m_content;
};

// The downloading copy with its explorer showing one folder of an owner.
struct Downloader
{
    // The initializers of downloads and folder read node, so node has to stay declared before
    // them. Building a second Downloader at the same address of the same bed reopens the same
    // profile, which the restart test relies on.
    explicit Downloader(TestBed &bed, const QString &address = Alice)
        : node(bed.addNode(address, QStringLiteral("alice")))
        , downloads(node->downloads())
        , folder(node->settings().downloads_folder)
    {
        // Makes bob known under the fixed id used with FakeUploader. Tests with a real bob node
        // click with that node's own machine id instead.
        node->users().AddUserNode({BobAddress, QStringLiteral("bob"), QString(), 1, QStringLiteral("#"), BobId, QString()});
    }

    // The explorer shows `owner`'s folder; a file row of it is activated.
    ReportModel::Row *click(const QString &name, qint64 size, const QString &ownerAddress = BobAddress,
                            const QString &ownerId = BobId, const QString &nick = QStringLiteral("bob"),
                            bool privateFolder = false, const QString &sizeText = {})
    {
        // Adds a new folder root and file row on every call, fills in the remote path, address and
        // owner id, then activates the row as a user would. The result is the row in the download
        // list, or null when the click asks for nothing. The record fields must be set before the
        // activation, which reads them.
        Explorer &explorer = node->explorer();
        RecordTree::Node *root = explorer.AddFolderRoot(ownerAddress, nick, privateFolder);
        ReportModel::Row *row = explorer.list().addRow(
            name, Downloads::FileImage, {sizeText.isNull() ? QString::number(size) : sizeText});
        row->rec.RemotePath = remoteFolder + name;
        row->rec.Host = ownerAddress;
        row->rec.OwnerId = ownerId;
        // Kept so that a test can match the id carried by explorerRowRequested with the row it
        // clicked.
        lastExplorerRow = row->id;
        return downloads.explo_lv_click(*row, *root);
    }

    // Looks the row up by id each time, because a kept pointer would dangle once the row is
    // removed. The text for a missing row lets QTRY_COMPARE wait for a removal just as it waits
    // for a status.
    QString status(quint64 rowId) const
    {
        const ReportModel::Row *row = downloads.list().find(rowId);
        return row ? downloads.status(row) : QStringLiteral("(gone)");
    }
    QString cell(quint64 rowId, int cell) const
    {
        const ReportModel::Row *row = downloads.list().find(rowId);
        return row ? row->cells.value(cell) : QStringLiteral("(gone)");
    }
    QString path(const QString &name) const { return folder + name; }
    // The partial's name is made of size, owner and file name, without the remote folder. Two
    // files of one owner that share name and size therefore map to the same partial name.
    QString temp(const QString &name, qint32 size, const QString &owner = BobId) const
    {
        return path(DownloadNames::tempName(size, owner, name));
    }
    // Read from disk at each call, so it shows what has really been written and not what the
    // settings hold in memory.
    QByteArray iniText() const { return fileBytes(node->config().iniPath()); }
    // The log's lines about downloads, without their stamps.
    QStringList downloadLog() const
    {
        // One log entry may hold several lines. Each matching line is cut at "Download of ", which
        // drops whatever stands before it and leaves text that can be compared exactly.
        QStringList lines;
        for (const EventLog::Entry &e : node->log().entries())
            for (const QString &line : e.lines)
                if (const qsizetype at = line.indexOf(QLatin1String("Download of ")); at >= 0)
                    lines << line.mid(at);
        return lines;
    }

    // Created by the bed; this struct never deletes it.
    Node *node;
    Downloads &downloads;
    QString folder;
    quint64 lastExplorerRow = 0;
    QString remoteFolder = QStringLiteral("\\music\\"); // where the clicked files are in the owner's share
};

// The bed shifts the port numbers, so a fake uploader built with another bed's offset would not be
// found by this bed's downloader.
quint16 transferPort(const TestBed &bed)
{
    return portNumber(Port::Transfer, bed.portOffset());
}

} // namespace

// Each test has its own bed, so no profile or file passes from one to the next. The bed's factor
// scales the program's waits: a retry that takes 15 s at 1.0 comes after about 0.45 s at 0.03.
// Slots ending in _data fill the table that the slot of the same name reads with QFETCH, and that
// slot runs once per row.
class TestDownloads : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The plain case from click to finished file: the row and the resume record exist at once, the
    // request has exactly the expected bytes, and afterwards the partial file and its record are
    // gone.
    void downloadCompletesWithTheExactExchange()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(700 * 1024 + 13, 1); // several blocks
        FakeUploader bob(BobAddress, transferPort(bed), content);
        QSignalSpy requested(&alice.downloads, &Downloads::explorerRowRequested);

        ReportModel::Row *row = alice.click(QStringLiteral("song.mp3"), content.size());
        QVERIFY(row);
        const quint64 id = row->id;
        const QString temp = DownloadNames::tempName(qint32(content.size()), BobId, QStringLiteral("song.mp3"));
        // The record is there from the request on.
        QVERIFY(alice.iniText().contains("[resume_info]\r\n" + temp.toLatin1() + "=\\music\\song.mp3\r\n"));
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toULongLong(), alice.lastExplorerRow);
        // Read straight after the click without waiting for anything, so these are the texts a row
        // starts with, before any answer from the owner.
        QCOMPARE(row->cells, QStringList({QString::number(content.size()), "0,00", "", "0", "Normal", "bob",
                                          "Connecting..."}));

        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        // Comparing the whole list also proves that exactly one request was made. The machine id
        // leads, and the offset is 0 because there was no partial file.
        QCOMPARE(bob.requests, QList<QByteArray>{"<" + alice.node->settings().machine_id.toLatin1()
                                                 + "><DWL><F>\\music\\song.mp3</F><Z>0</Z>"});
        QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("song.mp3")))), md5(content));
        QVERIFY(!QFile::exists(alice.folder + temp));
        QCOMPARE(alice.cell(id, Downloads::PercentCell), QStringLiteral("100"));
        QCOMPARE(alice.downloads.list().find(id)->rec.Percent, 100);
        // The record went with the partial file; the settings stayed.
        QVERIFY(alice.iniText().contains("[resume_info]\r\n"));
        // The record is removed but its section header stays, as the check before this one shows.
        QVERIFY(!alice.iniText().contains(temp.toLatin1()));
    }

    // A file between two real copies lands whole under its own name; a name
    // taken in the downloads folder gets an underscore in front, and names
    // up to the file system's 255 bytes download under their own name (the
    // partial's name, longer by its prefix, is shortened to fit).
    void betweenTwoCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("saved");
        QTest::newRow("a name taken here") << QStringLiteral("two.bin") << true << QStringLiteral("_two.bin");
        // 246 letters and the four of ".bin" make 250 bytes. The partial's name adds a prefix to
        // that and would pass the limit of 255.
        const QString ascii = QString(246, QLatin1Char('x')) + QStringLiteral(".bin");
        QTest::newRow("250 bytes") << ascii << false << ascii;
        // The accented letter takes two bytes in UTF-8: 125 of them make 250, and ".flac" brings
        // the name to exactly 255. Counting characters instead of bytes would see only 130.
        const QString accented = QString(125, QChar(0xe9)) + QStringLiteral(".flac");
        QTest::newRow("255 bytes, two to a letter") << accented << false << accented;
    }
    // Both ends are real nodes here, so this also checks that the program's own uploader and
    // downloader agree on the protocol.
    void betweenTwoCopies()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QFETCH(QString, saved);
        TestBed bed(0.03);
        Node *bobNode = bed.addNode(BobAddress, QStringLiteral("bob"));
        bobNode->goClick();
        // Clicking before bob listens would have the connection refused, and the test would fail
        // for a reason of its own.
        QTRY_VERIFY(bobNode->listeners().isListening(Port::Transfer));
        Downloader alice(bed);
        // bob knows alice, at her address, as any greeting would have told him
        bobNode->users().AddUserNode({Alice, QStringLiteral("alice"), QString(), 1, QStringLiteral("#"),
                                      alice.node->settings().machine_id, QString()});
        const QByteArray content = randomBytes(3 * 1024 * 1024 + 77, 13);
        QVERIFY(QDir().mkpath(bobNode->settings().shared_folder + QStringLiteral("music")));
        writeFile(bobNode->settings().shared_folder + QStringLiteral("music/") + name, content);
        if (taken)
            writeFile(alice.path(name), "mine");

        // The id is the one bob's node made for itself; BobId belongs to the scripted uploader
        // only.
        const quint64 id = alice.click(name, content.size(), BobAddress, bobNode->settings().machine_id)->id;
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QCOMPARE(md5(fileBytes(alice.path(saved))), md5(content));
        if (taken)
            QCOMPARE(fileBytes(alice.path(name)), QByteArray("mine"));
        QStringList files{saved};
        if (taken)
            files << name;
        files.sort();
        // Compares the complete folder listing, so a leftover partial file would fail the test
        // too. entryList sorts by name, hence the sort of the expected names.
        QCOMPARE(QDir(alice.folder).entryList(QDir::Files), files);
        QVERIFY(alice.downloadLog().isEmpty());
    }

    void twentyAtOnceAgainstFourSlotsAllComplete()
    {
        // Forty threads at once: waits long enough for a busy machine (an
        // owner silent for the whole answer wait leaves a row "Connecting...").
        // Alice and Bob share one thread, and Bob accepts only after the last
        // click: the first workers' answer wait must outlast twenty clicks,
        // which take more than a scaled second in a sanitized build.
        TestBed bed(0.1);
        // Only the short transfer wait goes back to its unscaled default; the other waits keep the
        // bed's factor, so queued rows still retry quickly.
        Timings timings = bed.timings();
        timings.transferWaitShort = Timings().transferWaitShort;
        bed.setTimings(timings);
        Node *bobNode = bed.addNode(BobAddress, QStringLiteral("bob"));
        // Twenty clicks against four slots make bob turn some of them away, which is what fills
        // the queue this test wants to see.
        bobNode->settings().max_up = 4;
        bobNode->goClick();
        QTRY_VERIFY(bobNode->listeners().isListening(Port::Transfer));
        Downloader alice(bed);
        bobNode->users().AddUserNode({Alice, QStringLiteral("alice"), QString(), 1, QStringLiteral("#"),
                                      alice.node->settings().machine_id, QString()});
        QVERIFY(QDir().mkpath(bobNode->settings().shared_folder + QStringLiteral("music")));
        QList<QByteArray> contents;
        QList<quint64> rows;
        int queued = 0;
        // Queued is a passing state that polling could miss, so it is counted as changes are
        // reported. A row may be counted several times; the test only needs the sum to be above
        // zero.
        connect(&alice.downloads.list(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from) {
                    queued += alice.downloads.list().rowAt(from.row())->cells.value(Downloads::StatusCell)
                        == Downloads::Queued;
                });
        // All files are written before the first click, so that the clicks follow each other
        // closely and really compete for the slots.
        for (int i = 0; i < 20; ++i) {
            contents << randomBytes(200 * 1024 + i, 100 + i);
            writeFile(bobNode->settings().shared_folder + QStringLiteral("music/f%1.bin").arg(i), contents.last());
        }
        for (int i = 0; i < 20; ++i)
            rows << alice.click(QStringLiteral("f%1.bin").arg(i), contents[i].size(), BobAddress,
                                bobNode->settings().machine_id)->id;
        // Some wait in the queue; every one ends complete.
        auto statuses = [&] {
            QStringList words;
            for (quint64 id : rows)
                words << alice.status(id);
            return words.join(QLatin1Char(',')).toLocal8Bit();
        };
        // On a timeout the message lists the status of every row, which shows whether rows hang in
        // the queue or while connecting.
        QTRY_VERIFY2_WITH_TIMEOUT(std::all_of(rows.begin(), rows.end(),
                                              [&](quint64 id) { return alice.status(id) == Downloads::Completed; }),
                                  statuses().constData(), 20000);
        QVERIFY(queued > 0);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("f%1.bin").arg(i)))), md5(contents[i]));
        // The lambda refers to local variables while its context object is the test class, which
        // outlives this function. Without the disconnect, a late change during teardown would
        // write to a dead counter.
        disconnect(&alice.downloads.list(), nullptr, this, nullptr);
    }

    // Resumed by the user, or by itself when the owner greets again (a copy
    // without a window has nobody to press Resume).
    void anOwnerThatDiesMidwayIsResumedLater_data()
    {
        QTest::addColumn<bool>("byGreeting");
        QTest::newRow("Resume") << false;
        QTest::newRow("the owner greets again") << true;
    }
    void anOwnerThatDiesMidwayIsResumedLater()
    {
        QFETCH(bool, byGreeting);
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(64 * 1024, 15);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader::Script dies;
        dies.cutAt = 20000;
        // The first connection sends 20000 of 65536 bytes and closes; the second serves the rest
        // normally.
        bob.scripts = {dies, FakeUploader::Script{}};
        const quint64 id = alice.click(QStringLiteral("d.bin"), content.size())->id;
        QTRY_COMPARE(alice.status(id), Downloads::Disconnected);
        // The status can change before the worker has ended. Waiting for the worker makes sure
        // that the partial file is final and that the row is free to start again.
        QTRY_VERIFY(!alice.downloads.hasWorker(alice.downloads.list().find(id)));
        QCOMPARE(fileBytes(alice.temp(QStringLiteral("d.bin"), qint32(content.size()))), content.left(20000));
        // Both ways must lead to the same result: a second connection that asks from byte 20000
        // on.
        if (byGreeting)
            Q_EMIT alice.node->userReachable(BobId);
        else
            alice.downloads.ResumClick(id);
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QCOMPARE(FakeUploader::offsetOf(bob.requests.at(1)), qint64(20000));
        QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("d.bin")))), md5(content));
    }

    // With a.txt and _a.txt both taken, the download lands in __a.txt, one underscore more for
    // each name in use. Run then opens a.txt, the file that was there before, and not the one just
    // fetched.
    void takenNamesGetUnderscoresAndRunOpensTheOlderFile()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(5000, 2);
        writeFile(alice.path(QStringLiteral("a.txt")), "older");
        writeFile(alice.path(QStringLiteral("_a.txt")), "old");
        FakeUploader bob(BobAddress, transferPort(bed), content);
        const quint64 id = alice.click(QStringLiteral("a.txt"), content.size())->id;
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QCOMPARE(fileBytes(alice.path(QStringLiteral("__a.txt"))), content);
        QCOMPARE(fileBytes(alice.path(QStringLiteral("a.txt"))), QByteArray("older"));

        QSignalSpy opened(&alice.downloads, &Downloads::openRequested);
        alice.downloads.Run1Click(id);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), alice.path(QStringLiteral("a.txt")));
    }

    // With acc1 set, the row disappears once its download is complete while the file stays. The
    // test waits for the row to be gone, as a Completed status might be too brief to catch.
    void autoCleanRemovesTheCompletedRow()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        alice.node->settings().acc1 = true;
        FakeUploader bob(BobAddress, transferPort(bed), "hello");
        const quint64 id = alice.click(QStringLiteral("h.txt"), 5)->id;
        QTRY_COMPARE(alice.status(id), QStringLiteral("(gone)"));
        QCOMPARE(fileBytes(alice.path(QStringLiteral("h.txt"))), QByteArray("hello"));
    }

    void stopThenResumeContinuesFromThePartialLength()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(300 * 1024, 3);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader::Script slow;
        // 300 KiB at 1024 bytes per 10 ms lasts about three seconds, enough to change the priority
        // and stop while data still flows. The resumed connection uses the default script and
        // sends at once.
        slow.trickle = 1024;
        bob.scripts = {slow, FakeUploader::Script{}};
        const quint64 id = alice.click(QStringLiteral("big.bin"), content.size())->id;
        const QString temp = alice.temp(QStringLiteral("big.bin"), qint32(content.size()));

        QTRY_COMPARE(alice.status(id), Downloads::Downloading);
        // A priority request shows once the worker has applied it, after a block.
        alice.downloads.trio_Click(id, 1);
        QTRY_COMPARE(alice.cell(id, Downloads::PriorityCell), QStringLiteral("High"));
        QCOMPARE(alice.downloads.pp_dwldPopup({id}).checkedPriority, std::optional<int>(1));

        alice.downloads.ztopClick(id);
        QTRY_COMPARE(alice.status(id), Downloads::Stoped);
        const QByteArray partial = fileBytes(temp);
        // Anything strictly between nothing and everything will do, since where the stop lands
        // depends on timing. The next check demands that those bytes are the true beginning of the
        // file.
        QVERIFY(partial.size() > 0 && partial.size() < content.size());
        QCOMPARE(partial, content.left(partial.size()));
        QVERIFY(alice.iniText().contains(QFileInfo(temp).fileName().toLatin1()));
        // The user stopped it: the owner greeting again does not start it.
        Q_EMIT alice.node->userReachable(BobId);
        QCOMPARE(alice.status(id), Downloads::Stoped);
        QCOMPARE(bob.connections, 1);
        // Stopping must also hang up. The uploader's socket may be deleted or merely disconnected
        // by now, and either counts as closed.
        QTRY_VERIFY(bob.sockets.constFirst().isNull()
                    || bob.sockets.constFirst()->state() != QAbstractSocket::ConnectedState);

        alice.downloads.ResumClick(id);
        // No wait here: ResumClick itself has to put the row back to connecting before it returns.
        QCOMPARE(alice.status(id), Downloads::Connecting);
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QCOMPARE(bob.requests.size(), 2);
        // The second request has to start at the length measured after the stop, so no byte is
        // fetched twice or skipped.
        QCOMPARE(FakeUploader::offsetOf(bob.requests.at(1)), qint64(partial.size()));
        QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("big.bin")))), md5(content));
    }

    void cancelRemovesTheRowAndThePartialFile_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("downloading") << Downloads::Downloading;
        QTest::newRow("stopped") << Downloads::Stoped;
        QTest::newRow("queued") << Downloads::Queued;
    }
    // Brings a row into the wanted state and cancels it there. Whatever the state, the row and the
    // partial file must go and no retry timer may stay active.
    void cancelRemovesTheRowAndThePartialFile()
    {
        QFETCH(QString, state);
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(200 * 1024, 4);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader::Script script;
        script.trickle = 1024;
        if (state == Downloads::Queued)
            script.answer = "MAXUP";
        bob.scripts = {script};
        const QString temp = alice.temp(QStringLiteral("c.bin"), qint32(content.size()));
        // Gives the queued case a partial file to lose as well, since an owner answering MAXUP
        // never sends a byte.
        writeFile(temp, content.left(100)); // a partial file from before
        const quint64 id = alice.click(QStringLiteral("c.bin"), content.size())->id;
        // A stopped row can only be reached by way of a running one, so this case first waits for
        // the download to start.
        if (state == Downloads::Stoped) {
            QTRY_COMPARE(alice.status(id), Downloads::Downloading);
            alice.downloads.ztopClick(id);
        }
        QTRY_COMPARE(alice.status(id), state);
        alice.downloads.Cancel1Click(id);
        QTRY_COMPARE(alice.status(id), QStringLiteral("(gone)"));
        QVERIFY(!QFile::exists(temp));
        // nothing can come back: no retry is armed
        for (const QTimer *timer : alice.downloads.findChildren<QTimer *>())
            QVERIFY(!timer->isActive());
    }

    // The first connection is answered MAXUP, which puts the row in the queue with a timer; the
    // second, made when the timer fires, completes. That gives two connections but a single
    // request.
    void maxUpQueuesAndRetriesAfterTheInterval()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(10000, 5);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader::Script full;
        full.answer = "MAXUP";
        bob.scripts = {full, FakeUploader::Script{}};
        const quint64 id = alice.click(QStringLiteral("q.bin"), content.size())->id;
        QTRY_COMPARE(alice.status(id), Downloads::Queued);
        QVERIFY(alice.downloads.list().find(id)->rec.RetryTimer);
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QCOMPARE(bob.connections, 2);
        QCOMPARE(bob.requests.size(), 1); // nothing asked of a full owner
        QCOMPARE(fileBytes(alice.path(QStringLiteral("q.bin"))), content);
    }

    void aCompletionRestartsTheOwnersFirstQueuedRow()
    {
        TestBed bed(1.0); // a retry would take 15 s: only the completion can restart
        Downloader alice(bed);
        alice.node->users().AddUserNode(
            {CarolAddress, QStringLiteral("carol"), QString(), 1, QStringLiteral("#"), CarolId, QString()});
        const QByteArray content = randomBytes(3000, 6);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader carol(CarolAddress, transferPort(bed), content);
        FakeUploader::Script full;
        full.answer = "MAXUP";
        // Rows 1 and 2 use up the two refusals and stay queued. The third script then serves 0.bin
        // and, being last, the restarts of 1.bin and 2.bin as well. Carol refuses every time.
        bob.scripts = {full, full, FakeUploader::Script{}};
        carol.scripts = {full};

        const quint64 first = alice.click(QStringLiteral("1.bin"), content.size())->id;
        QTRY_COMPARE(alice.status(first), Downloads::Queued);
        const quint64 second = alice.click(QStringLiteral("2.bin"), content.size())->id;
        QTRY_COMPARE(alice.status(second), Downloads::Queued);
        const quint64 other = alice.click(QStringLiteral("3.bin"), content.size(), CarolAddress, CarolId,
                                          QStringLiteral("carol"))->id;
        QTRY_COMPARE(alice.status(other), Downloads::Queued);

        // A download from bob completes: his first queued row starts again at once.
        const quint64 done = alice.click(QStringLiteral("0.bin"), content.size())->id;
        // The five-second limits are what proves the point: they end well before the 15 s retry,
        // so a row that completes in time was started by the completion before it.
        QTRY_COMPARE_WITH_TIMEOUT(alice.status(done), Downloads::Completed, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(alice.status(first), Downloads::Completed, 5000);
        // ... and its completion the next one; carol's row waits for its own timer.
        QTRY_COMPARE_WITH_TIMEOUT(alice.status(second), Downloads::Completed, 5000);
        QCOMPARE(alice.status(other), Downloads::Queued);
        // One connection means that bob's completions left carol's row alone; only rows of the
        // same owner are restarted.
        QCOMPARE(carol.connections, 1);
        QCOMPARE(fileBytes(alice.path(QStringLiteral("1.bin"))), content);
    }

    // Four cases in one folder: a partial with a record is kept, a record without its file is
    // dropped, a partial without a record is still listed, and an ordinary file is ignored.
    void resumeRecordsArePrunedAtLoadAndOtherSectionsKept()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        const QString kept = DownloadNames::tempName(10, BobId, QStringLiteral("kept.txt"));
        const QString gone = DownloadNames::tempName(10, BobId, QStringLiteral("gone.txt"));
        writeFile(alice.folder + kept, "12345");
        writeFile(alice.folder + QStringLiteral("$$_000000103F0000CAFEnorecord"), "x");
        writeFile(alice.folder + QStringLiteral("plain.txt"), "x");
        // The sections on both sides of the records show whether the pruning rewrites only its own
        // lines. The result is compared as a whole, line ends included.
        const QByteArray before = "[user_config]\r\nnick_name=alice\r\n[resume_info]\r\n" + kept.toLatin1()
            + "=\\a\\kept.txt\r\n" + gone.toLatin1() + "=\\a\\gone.txt\r\n[other]\r\nk=v\r\n";
        writeFile(alice.node->config().iniPath(), before);

        alice.downloads.LoadResumeList();
        QCOMPARE(alice.iniText(), "[user_config]\r\nnick_name=alice\r\n[resume_info]\r\n" + kept.toLatin1()
                                      + "=\\a\\kept.txt\r\n[other]\r\nk=v\r\n");
        QStringList list = alice.downloads.ResumeList();
        // The listing order is not part of what is tested, so both sides are sorted first.
        list.sort();
        QStringList expected{QStringLiteral("$$_000000103F0000CAFEnorecord"), kept};
        expected.sort();
        QCOMPARE(list, expected);
        // Saving the settings keeps the records.
        alice.node->store().save_settings(alice.node->settings());
        QVERIFY(alice.iniText().contains("[resume_info]\r\n" + kept.toLatin1() + "=\\a\\kept.txt\r\n"));
    }

    void aRestartedDownloaderResumesWhenTheOwnerGreets()
    {
        TestBed bed(0.03);
        const QByteArray content = randomBytes(200 * 1024, 7);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader::Script slow;
        slow.trickle = 512;
        FakeUploader::Script medium;
        medium.trickle = 4096;
        // The slow script needs about four seconds for 200 KiB, so the stop lands midway. The
        // medium one needs half a second at most, long enough to see the row downloading and to
        // greet a second time.
        bob.scripts = {slow, medium};
        QString temp;
        qsizetype partialSize = 0;
        {
            Downloader first(bed);
            const quint64 id = first.click(QStringLiteral("r.bin"), content.size())->id;
            temp = first.temp(QStringLiteral("r.bin"), qint32(content.size()));
            QTRY_COMPARE(first.status(id), Downloads::Downloading);
            first.downloads.ztopClick(id);
            QTRY_COMPARE(first.status(id), Downloads::Stoped);
            partialSize = fileBytes(temp).size();
            QVERIFY(partialSize > 0);
            // Closing saves the settings while a resume record exists, so the record has to
            // survive that save for the next start to find it.
            first.node->close(); // the program ends: settings saved
        }
        // The same profile started again: the partial download is listed.
        Downloader second(bed);
        const QString name = QFileInfo(temp).fileName();
        // After the restart the partial is known only as a record and a file. A row appears when
        // its owner greets, not before.
        QCOMPARE(second.downloads.ResumeList(), QStringList{name});
        QCOMPARE(second.downloads.list().count(), 0);

        Q_EMIT second.node->userReachable(BobId);
        QCOMPARE(second.downloads.list().count(), 1);
        const quint64 id = second.downloads.list().rowAt(0)->id;
        QCOMPARE(second.cell(id, Downloads::UserCell), QStringLiteral("bob"));
        QTRY_COMPARE(second.status(id), Downloads::Downloading);
        // A second greeting while it runs leaves the running worker alone.
        Q_EMIT second.node->userReachable(BobId);
        QTRY_COMPARE(second.status(id), Downloads::Completed);
        // One connection before the restart and one after it: the greeting sent during the
        // transfer opened no third.
        QCOMPARE(bob.connections, 2);
        // The resume position comes from the partial file left on disk, since the new Downloader
        // has no row from before.
        QCOMPARE(FakeUploader::offsetOf(bob.requests.at(1)), qint64(partialSize));
        QCOMPARE(md5(fileBytes(second.path(QStringLiteral("r.bin")))), md5(content));
        QVERIFY(second.downloads.ResumeList().isEmpty());
        QVERIFY(!second.iniText().contains(name.toLatin1()));
        // and a later greeting starts nothing
        Q_EMIT second.node->userReachable(BobId);
        QCOMPARE(second.downloads.list().count(), 1);
        QCOMPARE(second.status(id), Downloads::Completed);
    }

    void faultsEndWithAStatusWordAndAnIntactFile_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("countDelta");
        QTest::addColumn<int>("cutAt");
        QTest::addColumn<bool>("holdOpen");
        QTest::addColumn<QByteArray>("trailing");
        QTest::addColumn<int>("partialBefore");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("bytesKept"); // of the content, in the partial or final file
        QTest::addColumn<bool>("final");
        QTest::addColumn<QString>("logged"); // the one line of the log that says why; empty: none
        const int proper = int(FakeUploader::Count::Proper);
        // A log line begins with "failed" or "interrupted", then names the owner's address. In
        // this table "interrupted" goes with the Disconnected status, the one that a later
        // greeting can pick up.
        const QString failed = QStringLiteral("Download of \"f.bin\" failed: 127.0.1.3 ");
        const QString interrupted = QStringLiteral("Download of \"f.bin\" interrupted: 127.0.1.3 ");
        // The 5000 extra bytes come after the announced 20000 and must not end up in the file.
        QTest::newRow("more bytes than announced") << proper << 0 << -1 << false << QByteArray(5000, 'X') << 0
                                                   << Downloads::Completed << 20000 << true << QString();
        QTest::newRow("truncated count") << int(FakeUploader::Count::Truncated) << 0 << -1 << false << QByteArray()
                                         << 0 << Downloads::Error << 0 << false << failed + "sent no whole count";
        // Four bytes are read as unsigned: a negative count is more than the file holds.
        QTest::newRow("negative count") << int(FakeUploader::Count::Negative) << 0 << -1 << false << QByteArray()
                                        << 0 << Downloads::Error << 0 << false
                                        << failed + "announced more bytes than the file holds";
        // The row keeps its connecting text although the download has ended, so here only the log
        // tells the user why.
        QTest::newRow("no count: refused")
            << int(FakeUploader::Count::Missing) << 0 << -1 << false << QByteArray() << 0 << Downloads::Connecting << 0
            << false << failed + "refused the file (no longer shared, or a private file)";
        QTest::newRow("stall, fresh") << proper << 0 << 7000 << true << QByteArray() << 0 << Downloads::Disconnected
                                      << 7000 << false << interrupted + "stopped sending";
        QTest::newRow("closed, fresh") << proper << 0 << 7000 << false << QByteArray() << 0
                                       << Downloads::Disconnected << 7000 << false
                                       << interrupted + "closed the connection";
        // 4000 bytes from before plus 3000 new ones are kept. The same stall that leaves a fresh
        // download Disconnected ends a resumed one as an error.
        QTest::newRow("stall, resumed") << proper << 0 << 3000 << true << QByteArray() << 4000 << Downloads::Error
                                        << 7000 << false << failed + "stopped sending";
        // The owner announces and sends 19500 bytes where the list said 20000. They stay in the
        // partial file and are not given the final name.
        QTest::newRow("owner's file shorter") << proper << -500 << -1 << false << QByteArray() << 0
                                              << Downloads::Error << 19500 << false
                                              << failed + "holds a file of another size than listed";
    }
    void faultsEndWithAStatusWordAndAnIntactFile()
    {
        QFETCH(int, count);
        QFETCH(int, countDelta);
        QFETCH(int, cutAt);
        QFETCH(bool, holdOpen);
        QFETCH(QByteArray, trailing);
        QFETCH(int, partialBefore);
        QFETCH(QString, status);
        QFETCH(int, bytesKept);
        QFETCH(bool, final);
        QFETCH(QString, logged);
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(20000, 8);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader::Script script;
        script.count = FakeUploader::Count(count);
        script.countDelta = countDelta;
        script.cutAt = cutAt;
        script.holdOpen = holdOpen;
        script.trailing = trailing;
        bob.scripts = {script};
        const QString temp = alice.temp(QStringLiteral("f.bin"), qint32(content.size()));
        if (partialBefore > 0)
            writeFile(temp, content.left(partialBefore));

        // The end is awaited by signal and not by status, because in the case without a count the
        // status text is the same before and after. The spy has to exist before the click or it
        // could miss the signal.
        QSignalSpy ended(&alice.downloads, &Downloads::downloadEnded);
        const quint64 id = alice.click(QStringLiteral("f.bin"), content.size())->id;
        QVERIFY(ended.wait(5000));
        QCOMPARE(alice.status(id), status);
        const QString file = final ? alice.path(QStringLiteral("f.bin")) : temp;
        QCOMPARE(md5(fileBytes(file)), md5(content.left(bytesKept)));
        // The final name may appear only for a whole file; every other case has to leave its bytes
        // under the partial name.
        QCOMPARE(QFile::exists(alice.path(QStringLiteral("f.bin"))), final);
        QCOMPARE(alice.downloadLog(), logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    // The disk under the downloads folder refuses the file: the row says
    // "error!", the log says why and names the folder, the partial stays.
    void aDiskThatRefusesTheFileIsNamedInTheLog_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("why");
        // 2 MB of space against 3 MiB of content: the disk fills in the middle of the transfer.
        // The read-only case fails without storing anything.
        QTest::newRow("full") << QStringLiteral("size=2m") << QStringLiteral("the disk of %1 is full");
        QTest::newRow("read-only") << QStringLiteral("ro,size=2m") << QStringLiteral("the disk of %1 is read-only");
    }
    void aDiskThatRefusesTheFileIsNamedInTheLog()
    {
        QFETCH(QString, options);
        QFETCH(QString, why);
        TestBed bed(0.03);
        Downloader alice(bed);
        QVERIFY(alice.folder.endsWith(QLatin1Char('/')));
        const QString folder = alice.folder.chopped(1);
        // Mounts a tiny file system over the downloads folder, so the errors come from a real disk
        // and not from a mock. Without the rights to mount, the test is skipped and not failed.
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", folder}) != 0)
            QSKIP("mounting a small file system takes root");
        // Declared after the bed, so it runs before the bed is torn down, and also when a check
        // returns early. Otherwise the mount would still cover the folder during cleanup.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder}); });
        const QByteArray content = randomBytes(3 * 1024 * 1024, 12);
        FakeUploader bob(BobAddress, transferPort(bed), content);

        QSignalSpy ended(&alice.downloads, &Downloads::downloadEnded);
        const quint64 id = alice.click(QStringLiteral("big.bin"), content.size())->id;
        QVERIFY(ended.wait(10000));
        QCOMPARE(alice.status(id), Downloads::Error);
        QCOMPARE(alice.downloadLog(),
                 QStringList{QStringLiteral("Download of \"big.bin\" failed: ") + why.arg(folder)});
        QVERIFY(!QFile::exists(alice.path(QStringLiteral("big.bin"))));
    }

    void emptyOrAlreadyWholeFilesComplete_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("partialWhole");
        QTest::newRow("size 0") << 0 << false;
        QTest::newRow("partial holds the whole file") << 6000 << true;
    }
    // In both cases no content is left to send: the request asks from 0 of 0 or from 6000 of 6000,
    // and the count is 0. The owner is asked all the same, and the partial still has to be turned
    // into the final file.
    void emptyOrAlreadyWholeFilesComplete()
    {
        QFETCH(int, size);
        QFETCH(bool, partialWhole);
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(size, 9);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        if (partialWhole)
            writeFile(alice.temp(QStringLiteral("w.bin"), size), content);
        const quint64 id = alice.click(QStringLiteral("w.bin"), size)->id;
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QCOMPARE(FakeUploader::offsetOf(bob.requests.constFirst()), qint64(partialWhole ? size : 0));
        QCOMPARE(fileBytes(alice.path(QStringLiteral("w.bin"))), content);
        QVERIFY(!QFile::exists(alice.temp(QStringLiteral("w.bin"), size)));
        QCOMPARE(alice.cell(id, Downloads::PercentCell), QStringLiteral("100"));
    }

    // The same file asked again takes its running row over and goes on from
    // its bytes; another owner's file of that name is a download of its own.
    void aNewDownloadTakesOverOnlyItsOwnRow_data()
    {
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("same file again") << true;
        QTest::newRow("another owner's file of that name") << false;
    }
    void aNewDownloadTakesOverOnlyItsOwnRow()
    {
        QFETCH(bool, sameFile);
        TestBed bed(0.03);
        Downloader alice(bed);
        alice.node->users().AddUserNode(
            {CarolAddress, QStringLiteral("carol"), QString(), 1, QStringLiteral("#"), CarolId, QString()});
        const QByteArray bobs = randomBytes(150 * 1024, 10);
        const QByteArray carols = randomBytes(40 * 1024, 11);
        FakeUploader bob(BobAddress, transferPort(bed), bobs);
        FakeUploader carol(CarolAddress, transferPort(bed), carols);
        FakeUploader::Script slow;
        slow.trickle = 1024;
        bob.scripts = {slow, FakeUploader::Script{}};

        const quint64 id = alice.click(QStringLiteral("t.bin"), bobs.size())->id;
        // The second click has to meet a row that is already running and has received data; the
        // takeover is only interesting then.
        QTRY_COMPARE(alice.status(id), Downloads::Downloading);
        ReportModel::Row *again = sameFile
            ? alice.click(QStringLiteral("t.bin"), bobs.size())
            : alice.click(QStringLiteral("t.bin"), carols.size(), CarolAddress, CarolId, QStringLiteral("carol"));
        // The same file returns the existing row, while another owner's file gets a new one, even
        // though both are called t.bin.
        QCOMPARE(again->id == id, sameFile);
        QCOMPARE(alice.downloads.list().count(), sameFile ? 1 : 2);
        QCOMPARE(alice.cell(again->id, Downloads::UserCell), sameFile ? QStringLiteral("bob") : QStringLiteral("carol"));
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QTRY_COMPARE(alice.status(again->id), Downloads::Completed);
        QCOMPARE(alice.cell(id, Downloads::UserCell), QStringLiteral("bob"));
        if (sameFile) {
            // the new worker waited for the old one and went on from its bytes
            QCOMPARE(bob.requests.size(), 2);
            // An offset above 0 shows that the bytes fetched by the first worker were used. Its
            // exact value depends on timing.
            QVERIFY(FakeUploader::offsetOf(bob.requests.at(1)) > 0);
            QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("t.bin")))), md5(bobs));
        } else {
            // both whole, under two names, whichever ended first
            const QByteArray first = fileBytes(alice.path(QStringLiteral("t.bin")));
            const QByteArray second = fileBytes(alice.path(QStringLiteral("_t.bin")));
            // Carol's smaller file will usually finish first and take the plain name, but the test
            // doesn't count on it: comparing sets accepts either order and still catches mixed
            // content.
            QCOMPARE(QSet<QByteArray>({md5(first), md5(second)}), QSet<QByteArray>({md5(bobs), md5(carols)}));
        }
    }

    // One owner's a/x.bin and b/x.bin have one name and one size: the
    // partial of one is never continued for the other.
    void twoFilesOfOneNameAndSizeNeverMix()
    {
        TestBed bed(0.03);
        Node *bobNode = bed.addNode(BobAddress, QStringLiteral("bob"));
        bobNode->goClick();
        QTRY_VERIFY(bobNode->listeners().isListening(Port::Transfer));
        Downloader alice(bed);
        const QString bobId = bobNode->settings().machine_id;
        bobNode->users().AddUserNode({Alice, QStringLiteral("alice"), QString(), 1, QStringLiteral("#"),
                                      alice.node->settings().machine_id, QString()});
        // The Downloader only knows bob under the fixed BobId, so the real node has to be added
        // under its own id for the later greeting to find him.
        alice.node->users().AddUserNode({BobAddress, QStringLiteral("bob"), QString(), 1, QStringLiteral("#"), bobId,
                                         QString()});
        // Same size but different seeds, so bytes of one file continued with the other would show
        // up in the digest.
        const QByteArray a = randomBytes(96 * 1024, 30);
        const QByteArray b = randomBytes(96 * 1024, 31);
        for (const char *folder : {"a", "b"})
            QVERIFY(QDir().mkpath(bobNode->settings().shared_folder + QLatin1String(folder)));
        writeFile(bobNode->settings().shared_folder + QStringLiteral("a/x.bin"), a);
        writeFile(bobNode->settings().shared_folder + QStringLiteral("b/x.bin"), b);

        // a/x.bin is partial from an earlier run.
        const QString temp = DownloadNames::tempName(qint32(a.size()), bobId, QStringLiteral("x.bin"));
        writeFile(alice.path(temp), a.left(30000));
        // The record ties the partial to \a\x.bin. The partial's name alone can't tell which
        // folder it came from, as b/x.bin would produce the same one.
        QVERIFY(ResumeRecords(alice.node->config().iniPath()).write(temp, "\\a\\x.bin", BobAddress));
        alice.downloads.LoadResumeList();

        alice.remoteFolder = QStringLiteral("\\b\\");
        ReportModel::Row *row = alice.click(QStringLiteral("x.bin"), b.size(), BobAddress, bobId);
        QVERIFY(row);
        const quint64 id = row->id;
        // The other name is chosen when the row is created and not at the end, because x.bin is
        // still spoken for by the unfinished partial.
        QCOMPARE(row->caption, QStringLiteral("_x.bin"));
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("_x.bin")))), md5(b));
        // Exactly the 30000 bytes from before: the download of b neither added to them nor removed
        // them.
        QCOMPARE(fileBytes(alice.path(temp)), a.left(30000));

        // a's partial goes on when bob is reachable, into a file of its own.
        Q_EMIT alice.node->userReachable(bobId);
        // The final name appears only when a download is complete, so once the file exists its
        // content can be compared.
        QTRY_VERIFY(QFile::exists(alice.path(QStringLiteral("x.bin"))));
        QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("x.bin")))), md5(a));
        QCOMPARE(md5(fileBytes(alice.path(QStringLiteral("_x.bin")))), md5(b));
    }

    // 600 bytes are there already and 300 arrive before the stall, so the row shows 90 percent.
    // The speed must be worked out from the 300 new bytes; counting the old ones would show 900
    // for the first second.
    void theFirstSpeedCellCountsOnlyNewBytes()
    {
        TestBed bed(0.1); // the data wait (3 s) outlasts the one-second tick
        Downloader alice(bed);
        const QByteArray content = randomBytes(1000, 12);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        FakeUploader::Script script;
        script.cutAt = 300;
        script.holdOpen = true;
        bob.scripts = {script};
        writeFile(alice.temp(QStringLiteral("s.bin"), 1000), content.left(600));
        const quint64 id = alice.click(QStringLiteral("s.bin"), 1000)->id;
        QTRY_COMPARE(alice.cell(id, Downloads::PercentCell), QStringLiteral("90"));
        QCOMPARE(FakeUploader::offsetOf(bob.requests.constFirst()), qint64(600));
        QTRY_COMPARE_WITH_TIMEOUT(alice.cell(id, Downloads::SpeedCell), TransferText::speedCell(300), 3000);
    }

    void explorerRowsOfOtherKinds()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        Explorer &explorer = alice.node->explorer();
        QSignalSpy opened(&alice.downloads, &Downloads::openRequested);
        QSignalSpy requested(&alice.downloads, &Downloads::explorerRowRequested);

        // One's own file opens from the own shared folder, never from outside it.
        RecordTree::Node *own = explorer.AddFolderRoot(Alice, QStringLiteral("alice"), false);
        ReportModel::Row *mine = explorer.list().addRow(QStringLiteral("x.txt"), Downloads::FileImage, {"3"});
        // The owner id is what makes this one's own file: it equals the node's machine id, so the
        // click opens a local file instead of starting a download.
        mine->rec.OwnerId = alice.node->settings().machine_id;
        mine->rec.RemotePath = QStringLiteral("\\docs\\x.txt");
        QVERIFY(!alice.downloads.explo_lv_click(*mine, *own));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(),
                 QDir::cleanPath(alice.node->settings().shared_folder) + QStringLiteral("/docs/x.txt"));
        // The path climbs out of the shared folder, so the click must be dropped; the signal count
        // stays at 1.
        mine->rec.RemotePath = QStringLiteral("\\..\\..\\etc\\passwd");
        QVERIFY(!alice.downloads.explo_lv_click(*mine, *own));
        QCOMPARE(opened.count(), 1);

        // A negative size, a folder row and a name that would leave the folder ask for nothing.
        QVERIFY(!alice.click(QStringLiteral("n.bin"), -1));
        QVERIFY(!alice.click(QStringLiteral("..\\evil"), 10));
        RecordTree::Node *root = explorer.AddFolderRoot(BobAddress, QStringLiteral("bob"), false);
        ReportModel::Row *folderRow = explorer.list().addRow(QStringLiteral("sub"), Downloads::FolderImage, {""});
        folderRow->rec.OwnerId = BobId;
        QVERIFY(!alice.downloads.explo_lv_click(*folderRow, *root));
        // Over the NetWork link nothing is asked until a link is there.
        root->rec.MissCount = Explorer::ViaLink;
        ReportModel::Row *linked = explorer.list().addRow(QStringLiteral("l.bin"), Downloads::FileImage, {"10"});
        linked->rec.OwnerId = BobId;
        QVERIFY(!alice.downloads.explo_lv_click(*linked, *root));
        // None of the clicks above may leave a trace: no row, no signal and no record section in
        // the settings file.
        QCOMPARE(alice.downloads.list().count(), 0);
        QCOMPARE(requested.count(), 0);
        QCOMPARE(alice.iniText().contains("resume_info"), false);
    }

    // For a private folder the path in the request ends in an asterisk. Nothing is written to the
    // resume section, so the file's name doesn't show up in the settings file.
    void aPrivateFileIsAskedWithItsMarkerAndNoRecord()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        FakeUploader bob(BobAddress, transferPort(bed), "secret");
        const quint64 id = alice.click(QStringLiteral("p.txt"), 6, BobAddress, BobId, QStringLiteral("bob"), true)->id;
        QTRY_COMPARE(alice.status(id), Downloads::Completed);
        QVERIFY(bob.requests.constFirst().contains("<F>\\music\\p.txt*</F><Z>0</Z>"));
        QVERIFY(!alice.iniText().contains("p.txt"));
    }

    void aSearchResultDownloadsWithItsRecord()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(9000, 14);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        // A search hit brings its path without a leading backslash. That path goes unchanged into
        // both the record and the request.
        const Downloads::SearchHit hit{QStringLiteral("music\\s.mp3"), QStringLiteral("9000"), QStringLiteral("bob"),
                                       BobAddress, QStringLiteral("s.mp3"), BobId};
        ReportModel::Row *row = alice.downloads.downloClick(hit);
        QVERIFY(row);
        const QString temp = DownloadNames::tempName(9000, BobId, QStringLiteral("s.mp3"));
        QVERIFY(alice.iniText().contains(temp.toLatin1() + "=music\\s.mp3\r\n"));
        QTRY_COMPARE(alice.status(row->id), Downloads::Completed);
        QVERIFY(bob.requests.constFirst().endsWith("<F>music\\s.mp3</F><Z>0</Z>"));
        QCOMPARE(fileBytes(alice.path(QStringLiteral("s.mp3"))), content);
    }

    void aPathTooLongToRecordIsRefusedAndStoredRecordsAreKept()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        const QByteArray content = randomBytes(900, 15);
        FakeUploader bob(BobAddress, transferPort(bed), content);
        // A record longer than what is written today, stored by an earlier run.
        const QString old = DownloadNames::tempName(10, BobId, QStringLiteral("old.txt"));
        // Pruning and saving both have to carry a record of over 6000 characters through
        // unchanged. Its partial file is written as well, or loading would drop the record for
        // lack of a file.
        const QByteArray oldRecord = old.toLatin1() + "=\\" + QByteArray(6000, 'd') + "\\old.txt\r\n";
        writeFile(alice.folder + old, "12345");
        writeFile(alice.node->config().iniPath(), "[resume_info]\r\n" + oldRecord);
        alice.downloads.LoadResumeList();

        // The added \long.mp3 makes the path nine characters too long. Its last MaxPathLength
        // characters, used further down, are exactly at the limit, so both sides of the boundary
        // are tested.
        const QString longPath = QString(ResumeRecords::MaxPathLength, QLatin1Char('x')) + QStringLiteral("\\long.mp3");
        const Downloads::SearchHit tooLong{longPath, QStringLiteral("900"), QStringLiteral("bob"), BobAddress,
                                           QStringLiteral("long.mp3"), BobId};
        ReportModel::Row *refused = alice.downloads.downloClick(tooLong);
        QVERIFY(refused);
        QCOMPARE(alice.status(refused->id), Downloads::PathTooLong);
        QVERIFY(!alice.iniText().contains("long.mp3"));

        const Downloads::SearchHit fits{longPath.right(ResumeRecords::MaxPathLength), QStringLiteral("900"),
                                        QStringLiteral("bob"), BobAddress, QStringLiteral("fits.mp3"), BobId};
        ReportModel::Row *row = alice.downloads.downloClick(fits);
        QTRY_COMPARE(alice.status(row->id), Downloads::Completed);
        // The one request belongs to the path that fits; the refused one never reached the owner.
        QCOMPARE(bob.requests.size(), 1);
        QVERIFY(alice.node->saveSettings());
        QVERIFY(alice.iniText().contains("[resume_info]\r\n" + oldRecord));
    }

    void menuStateFollowsTheStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("enabled"); // c cancel, s stop, r resume, p priority, u run
        QTest::newRow("downloading") << Downloads::Downloading << "csp";
        QTest::newRow("connecting") << Downloads::Connecting << "c";
        // A row that waits can be stopped and given a priority.
        QTest::newRow("queued") << Downloads::Queued << "csp";
        QTest::newRow("stopped") << Downloads::Stoped << "cr";
        QTest::newRow("error") << Downloads::Error << "cr";
        QTest::newRow("disconnected") << Downloads::Disconnected << "cr";
        QTest::newRow("completed") << Downloads::Completed << "u";
    }
    // Puts a row with the given status straight into the list, with no worker behind it, so the
    // status can't change while the menu is read.
    void menuStateFollowsTheStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, enabled);
        TestBed bed(0.03);
        Downloader alice(bed);
        ReportModel &list = alice.downloads.list();
        ReportModel::Row *row = list.addRow(QStringLiteral("m.bin"), Downloads::RowImage,
                                            {"1", "0,00", "", "0", "Low", "bob", status});
        row->rec.Priority = -1;
        const Downloads::Menu menu = alice.downloads.pp_dwldPopup({row->id});
        // The letters are added in the fixed order c, s, r, p, u, and the strings in the table
        // have to follow it.
        QString got;
        if (menu.cancel) got += 'c';
        if (menu.stop) got += 's';
        if (menu.resume) got += 'r';
        if (menu.priority) got += 'p';
        if (menu.run) got += 'u';
        QCOMPARE(got, enabled);
        QVERIFY(menu.clean && menu.openFolder);
        QCOMPARE(menu.checkedPriority, std::optional<int>(-1));
        // With nothing selected only the entry for cleaning the list stays on, and no priority is
        // checked.
        const Downloads::Menu none = alice.downloads.pp_dwldPopup({});
        QVERIFY(!none.cancel && !none.stop && !none.resume && !none.priority && !none.run && none.clean);
        QVERIFY(!none.checkedPriority);
    }

    // Adds one row per status word, with the word as its caption, so the captions that remain tell
    // which statuses survive the cleaning. A row still connecting is removed here; only
    // downloading and queued rows stay.
    void cleanLeavesRunningAndQueuedRows()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        ReportModel &list = alice.downloads.list();
        const QStringList words{Downloads::Completed, Downloads::Downloading, Downloads::Stoped, Downloads::Queued,
                                Downloads::Connecting, Downloads::Error, Downloads::Disconnected};
        for (const QString &word : words) {
            ReportModel::Row *row = list.addRow(word, Downloads::RowImage, {"1", "", "", "0", "Normal", "bob", word});
            // Gives each row a partial file that the cleaning could find through its record, so
            // that the check at the end means something.
            row->rec.TempName = DownloadNames::tempName(1, BobId, word);
            writeFile(alice.folder + row->rec.TempName, "p");
        }
        alice.downloads.dwcleanClick();
        QStringList left;
        for (int i = 0; i < list.count(); ++i)
            left << list.rowAt(i)->caption;
        QCOMPARE(left, QStringList({Downloads::Downloading, Downloads::Queued}));
        for (const QString &word : words) // partial files are not touched
            QVERIFY(QFile::exists(alice.folder + DownloadNames::tempName(1, BobId, word)));
    }

    void openMyDownloadsFolderExploresIt()
    {
        TestBed bed(0.03);
        Downloader alice(bed);
        QSignalSpy explored(&alice.downloads, &Downloads::exploreRequested);
        alice.downloads.opndwdfoldClick();
        QCOMPARE(explored.count(), 1);
        QCOMPARE(explored.at(0).at(0).toString(), alice.folder);
    }
};

// Runs the tests with a core application and no display; sockets, timers and the list models need
// just its event loop. The moc include has to follow because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDownloads)
#include "tst_downloads.moc"
