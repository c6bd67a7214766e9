// Downloads between two copies that speak the checked level of the secure
// port: sizes past 4 GiB, a resume that proves the bytes it holds, and a
// file that is never called complete unless its digest is its source's.
// And what a plain peer gets: a size it cannot tell is refused at once.
#include "app/core/ControlJson.h"
#include "net/core/CopyIdentity.h"
#include "net/core/Listeners.h"
#include "net/core/SecureChannel.h"
#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"
#include "net/core/UsersTree.h"
#include "share/core/DigestCache.h"
#include "share/core/FileDigest.h"
#include "share/core/Search.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QTest>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString BobAddress = QStringLiteral("127.0.1.3");
const QString PlainAddress = QStringLiteral("127.0.1.7");
const QString PlainId = QStringLiteral("3F000077A1");
// The cast comes before the shift so that products such as 5 * GiB are worked out in 64 bits; that
// many bytes do not fit in a 32-bit int.
constexpr qint64 GiB = qint64(1) << 30;

// A file of `size` zero bytes that takes no room, with `marks` written at their offsets.
bool sparseFile(const QString &path, qint64 size, const QList<std::pair<qint64, QByteArray>> &marks = {})
{
    QFile file(path);
    // Truncate drops whatever the file held before, so after the resize everything outside the
    // marks reads as zero.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size))
        return false;
    // A mark has to end within `size`, or its write makes the file longer than asked: "end" at
    // size - 3 ends exactly on the last byte.
    for (const auto &[at, bytes] : marks)
        if (!file.seek(at) || file.write(bytes) != bytes.size())
            return false;
    return true;
}

QByteArray digest(const QString &path)
{
    return digestOfFile(path, -1).value_or(QByteArray());
}

// Old enough for the digest cache to keep what it is given for it.
void settle(const QString &path)
{
    QFile file(path);
    // A failed QVERIFY leaves only this helper, not the test that called it, though the test is
    // still marked as failed.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
}

} // namespace

// Each test function gets two fresh copies that have already met: alice, who downloads, and bob,
// who shares. A test puts files straight into their folders, starts or resumes a transfer on alice
// and polls her row's status. The copies handle their events in this thread, so waiting has to go
// through the QTRY macros, which keep the event loop running.
class TestCheckedTransfer : public QObject
{
    Q_OBJECT
    Node *m_alice = nullptr;
    Node *m_bob = nullptr;
    // Owns both nodes: resetting it deletes them, so m_alice and m_bob are valid only from init()
    // to cleanup().
    std::unique_ptr<TestBed> m_bed;

    QString bobId() const { return m_bob->settings().machine_id; }
    // Plain concatenation works because the bed stores both folders with a "/" at the end.
    QString shared(const QString &name) const { return m_bob->settings().shared_folder + name; }
    QString downloaded(const QString &name) const { return m_alice->settings().downloads_folder + name; }

    ReportModel::Row *download(const QString &name, qint64 size)
    {
        // The hit is built by hand, as a search would have listed it, so a test can start a
        // download without searching first. The remote path is a backslash and the name, which
        // puts the file at the top of bob's share.
        return m_alice->downloads().downloClick(Downloads::SearchHit{QStringLiteral("\\") + name, QString::number(size),
                                                                     QStringLiteral("bob"), BobAddress, name, bobId()});
    }
    QString status(ReportModel::Row *row) const { return m_alice->downloads().status(row); }

private Q_SLOTS:
    void init()
    {
        m_bed = std::make_unique<TestBed>(0.05);
        // Seconds of hashing and encryption on a busy machine: the owner's
        // waits are the program's own.
        Timings timings = m_bed->timings();
        // These two waits go back to their unscaled values; the rest stay at a twentieth. The bed
        // hands its timings to a copy when it is added, so setTimings has to come before addNode.
        timings.transferWait = Timings().transferWait;
        timings.uploadRequest = Timings().uploadRequest;
        m_bed->setTimings(timings);
        m_alice = m_bed->addNode(AliceAddress, QStringLiteral("alice"));
        m_bob = m_bed->addNode(BobAddress, QStringLiteral("bob"));
        QVERIFY(m_bed->meet({m_alice, m_bob}));
        // meet() is content with any standing but Unknown, so this is the line that insists on a
        // secure one.
        QTRY_COMPARE(m_alice->secure().standing(bobId()), SecureChannel::Standing::Secure);
    }
    // Without this, init() would build the next bed while the old copies were still running, since
    // the old bed is destroyed only once the new one is assigned.
    void cleanup() { m_bed.reset(); }

    void aFileOfFiveGiBIsFoundWithItsSizeAndResumedPastFourGiB()
    {
        // Both numbers lie past 32 bits. Cut down to 32 bits, 5 GiB (5368709120) would read as
        // 1073741824, a believable 1 GiB, so the tests compare the exact figure.
        const qint64 size = 5 * GiB;
        const qint64 cut = 4 * GiB + GiB / 2;
        const QByteArray head("head of the film");
        const QByteArray tail("the film's last bytes");
        // The head lies in the part alice will already hold and the tail in the half GiB she must
        // fetch, so the digest at the end covers both.
        QVERIFY(sparseFile(shared(QStringLiteral("film.mkv")), size, {{0, head}, {size - tail.size(), tail}}));

        // Found by search with its whole size.
        QVERIFY(m_alice->search().SearClick(QStringLiteral("film")));
        ReportModel &results = m_alice->search().list();
        QTRY_COMPARE(results.count(), 1);
        QCOMPARE(results.rowAt(0)->cells.value(Search::SizeCell), QString::number(size));

        // Cut at 4.5 GiB: the partial holds the film's first bytes.
        const QString partial = downloaded(DownloadNames::tempName(size, bobId(), QStringLiteral("film.mkv")));
        // A size past 32 bits is written as "$$=" and sixteen hex digits: 5 GiB is 0x140000000.
        // Smaller files keep "$$_" and eight digits.
        QVERIFY(partial.contains(QStringLiteral("$$=0000000140000000")));
        // The partial has to be there, under the very name the download will work out, before the
        // download starts; otherwise there is nothing to resume.
        QVERIFY(sparseFile(partial, cut, {{0, head}}));

        ReportModel::Row *row = download(QStringLiteral("film.mkv"), size);
        QVERIFY(row);
        QCOMPARE(row->cells.value(Downloads::SizeCell), QString::number(size));
        // As the control interface's /downloads shows it.
        QCOMPARE(ControlJson::download(m_alice->downloads(), *row).value(QStringLiteral("size")).toInteger(), size);
        QTRY_COMPARE_WITH_TIMEOUT(status(row), Downloads::Completed, 120000);
        const QString whole = downloaded(QStringLiteral("film.mkv"));
        QCOMPARE(QFileInfo(whole).size(), size);
        QVERIFY(!QFile::exists(partial));
        // Digests stand in for the bytes here, as comparing the contents directly would mean
        // loading 5 GiB twice.
        QCOMPARE(digest(whole), digest(shared(QStringLiteral("film.mkv"))));
    }

    void aSourceChangedSinceTheCutIsFetchedAgainWhole()
    {
        const QByteArray before = randomBytes(3 * 1024 * 1024, 1);
        QByteArray after = before;
        // XOR with a value other than zero is sure to change the byte, and the length stays the
        // same, so the size cannot give the change away.
        after[1000] = char(after[1000] ^ 0x55); // inside what the partial holds
        writeFile(shared(QStringLiteral("doc.bin")), after);
        const QString partial = downloaded(DownloadNames::tempName(after.size(), bobId(), QStringLiteral("doc.bin")));
        // The partial is the first 2 MiB of the old content. Byte 1000 lies inside it, so merely
        // appending the last MiB would leave the old byte in the result.
        writeFile(partial, before.left(2 * 1024 * 1024));

        ReportModel::Row *row = download(QStringLiteral("doc.bin"), after.size());
        QVERIFY(row);
        QTRY_COMPARE_WITH_TIMEOUT(status(row), Downloads::Completed, 20000);
        QCOMPARE(fileBytes(downloaded(QStringLiteral("doc.bin"))), after);
    }

    void contentThatIsNotTheSourcesIsCorruptAndAResumeMendsIt()
    {
        const QByteArray content = randomBytes(2 * 1024 * 1024, 2);
        const QString source = shared(QStringLiteral("photo.raw"));
        writeFile(source, content);
        // Bob's cache holds a digest that is not his file's: the bytes that
        // arrive cannot be checked against it. It keeps one only for a file
        // that has not changed for a while.
        const QString canonical = QFileInfo(source).canonicalFilePath();
        // Tried again until the cache accepts the entry; the identity is read afresh on each try,
        // so the entry belongs to the file as it is at that moment.
        const auto poisoned = [&] {
            const std::optional<DigestCache::Identity> identity = DigestCache::identityOf(canonical);
            return identity && m_bob->digests().store(canonical, *identity, QByteArray(32, 'x'));
        };
        QTRY_VERIFY_WITH_TIMEOUT(poisoned(), 10000);

        ReportModel::Row *row = download(QStringLiteral("photo.raw"), content.size());
        QVERIFY(row);
        QTRY_COMPARE_WITH_TIMEOUT(status(row), Downloads::Corrupt, 20000);
        QVERIFY(!QFile::exists(downloaded(QStringLiteral("photo.raw"))));
        // The bytes did arrive intact, only the digest they were held against was wrong, so the
        // file set aside equals the source.
        QCOMPARE(fileBytes(downloaded(QStringLiteral("photo.raw.corrupt"))), content);
        const QStringList lines = logTexts(m_alice);
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QStringLiteral("Download of \"photo.raw\" failed: the file differs from the one "))
                && line.endsWith(QStringLiteral("; kept as photo.raw.corrupt"));
        }));

        // The file changed since (its digest is no longer trusted): Resume fetches it whole.
        settle(source);
        // Setting the modification time back gave the file a new identity, so the false digest
        // stored under the old one no longer applies. The content itself is unchanged.
        m_alice->downloads().RestartRow(row);
        QTRY_COMPARE_WITH_TIMEOUT(status(row), Downloads::Completed, 20000);
        QCOMPARE(fileBytes(downloaded(QStringLiteral("photo.raw"))), content);
    }

    void bytesDamagedOnDiskSinceTheyArrivedAreCorruptAndAResumeMendsIt()
    {
        const qint64 size = GiB;
        const QString source = shared(QStringLiteral("backup.tar"));
        QVERIFY(sparseFile(source, size, {{0, QByteArray("tar head")}, {size - 3, QByteArray("end")}}));
        ReportModel::Row *row = download(QStringLiteral("backup.tar"), size);
        QVERIFY(row);
        // Stopped part way: the partial holds what arrived, and the records its digest.
        QTRY_VERIFY_WITH_TIMEOUT(row->rec.Percent >= 1, 20000);
        // One percent of 1 GiB is about 10 MiB, which leaves plenty still to come when the stop
        // takes effect.
        m_alice->downloads().ztopClick(row->id);
        QTRY_COMPARE_WITH_TIMEOUT(status(row), Downloads::Stoped, 20000);
        const QString partial = downloaded(row->rec.TempName);
        const qint64 held = QFileInfo(partial).size();
        // The partial must reach past the byte damaged below, and must be short of the whole, or
        // there would be nothing to resume.
        QVERIFY(held > 100 && held < size);

        // One byte changes on disk.
        {
            // ReadWrite keeps the content, where WriteOnly alone would empty the file. The block
            // closes it, so the byte is written out before the resume reads it. Offset 2 is the
            // "r" of "tar head", so "X" is a real change.
            QFile file(partial);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(2) && file.write("X", 1) == 1);
        }
        m_alice->downloads().ResumClick(row->id);
        QTRY_COMPARE_WITH_TIMEOUT(status(row), Downloads::Corrupt, 20000);
        QVERIFY(!QFile::exists(partial));
        // The size is still what was held at the stop: nothing was appended to the damaged bytes
        // before they were set aside.
        QCOMPARE(QFileInfo(downloaded(QStringLiteral("backup.tar.corrupt"))).size(), held);
        const QStringList lines = logTexts(m_alice);
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QStringLiteral("Download of \"backup.tar\" failed: the bytes already downloaded "
                                                "were damaged on disk since they arrived; kept as backup.tar.corrupt"));
        }));

        // The partial is gone by now, renamed to the .corrupt file, so this second resume starts
        // from the first byte.
        m_alice->downloads().ResumClick(row->id);
        QTRY_COMPARE_WITH_TIMEOUT(status(row), Downloads::Completed, 120000);
        QCOMPARE(digest(downloaded(QStringLiteral("backup.tar"))), digest(source));
    }

    void aPlainPeerIsNeverAskedForFourGiB()
    {
        RawPeer greeter(PlainAddress);
        QVERIFY(greeter.connectTo(AliceAddress, portNumber(Port::Control, m_bed->portOffset())));
        greeter.send(("<oRv><NIK>plain<1>44</1><2>hi</2><3>" + PlainId + "</3><4>#</4>").toLatin1());
        QTRY_VERIFY(m_alice->users().FindUserNode(PlainId));
        // The listener stands on the peer's transfer port before the click, so that a request, if
        // one were made, would be seen.
        RawListener uploader;
        QVERIFY(uploader.listenOn(PlainAddress, portNumber(Port::Transfer, m_bed->portOffset())));

        const qint64 size = 5 * GiB;
        ReportModel::Row *row = m_alice->downloads().downloClick(
            Downloads::SearchHit{QStringLiteral("\\big.iso"), QString::number(size), QStringLiteral("plain"),
                                 PlainAddress, QStringLiteral("big.iso"), PlainId});
        QVERIFY(row);
        // Compared without waiting: the refusal is already in the row when downloClick returns,
        // and no partial has been made.
        QCOMPARE(status(row), Downloads::TooLarge);
        QCOMPARE(QDir(m_alice->settings().downloads_folder).entryList(QDir::Files), QStringList());
        QVERIFY(!uploader.next(300)); // nothing was asked
    }

    void theLevelIsTheLowestBothSidesSpeak_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<int>("named");
        QTest::addColumn<QByteArray>("size");
        // Only a level both offered in the handshake and named in the preamble gives the true
        // size. The other rows get 5368709120 - 4294967296 = 1073741824, its low 32 bits.
        QTest::newRow("checked") << true << SecurePreamble::CheckedLevel << QByteArray("5368709120");
        QTest::newRow("offered, plain named") << true << SecurePreamble::PlainLevel << QByteArray("1073741824");
        QTest::newRow("not offered") << false << SecurePreamble::PlainLevel << QByteArray("1073741824");
        // An older copy's door: it names the level it speaks, the handshake decides.
        QTest::newRow("not offered, checked named") << false << SecurePreamble::CheckedLevel << QByteArray("1073741824");
    }
    void theLevelIsTheLowestBothSidesSpeak()
    {
        QFETCH(bool, offered);
        QFETCH(int, named);
        QFETCH(QByteArray, size);
        QVERIFY(sparseFile(shared(QStringLiteral("disk.img")), 5 * GiB));
        // A copy alice knows asks for bob's root through his secure port.
        QSslConfiguration configuration = secureConfiguration(m_alice->secure().identity());
        // With the protocol list empty the handshake offers no level, as a copy that knows nothing
        // of levels would do.
        if (!offered)
            configuration.setAllowedNextProtocols({});
        QSslSocket socket;
        socket.setSslConfiguration(configuration);
        // The errors have to be ignored while the signal is being handled; Qt ends the handshake
        // if the handler returns without doing so.
        connect(&socket, &QSslSocket::sslErrors, &socket,
                [&socket](const QList<QSslError> &errors) { socket.ignoreSslErrors(errors); });
        // Binding first makes the connection come from alice's address, to match the identity and
        // the machine id it presents.
        QVERIFY(socket.bind(QHostAddress(AliceAddress)));
        socket.connectToHostEncrypted(BobAddress, portNumber(Port::Secure, m_bed->portOffset()), QString());
        QTRY_VERIFY(socket.isEncrypted());
        // This level comes from the handshake alone; `named` has not been sent yet.
        QCOMPARE(agreedLevel(socket), offered ? SecurePreamble::CheckedLevel : SecurePreamble::PlainLevel);
        socket.write(SecurePreamble::build(Port::Listing, named));
        socket.write("<" + m_alice->settings().machine_id.toLatin1() + "><XPL>\\</XPL>");
        QByteArray answer;
        // The condition is evaluated on each try, so every pass adds what has arrived since. A
        // closed connection ends the wait too, and the check below then prints what came.
        QTRY_VERIFY((answer += socket.readAll()).endsWith("<tzzend>")
                    || socket.state() != QAbstractSocket::ConnectedState);
        // The separator before the size and the line end after it make this match the whole
        // number, not part of a longer one.
        QVERIFY2(answer.contains("<f>disk.img<|>" + size + "\r\n"), answer.constData());
    }
};

QTEST_GUILESS_MAIN(TestCheckedTransfer)
#include "tst_checkedtransfer.moc"
