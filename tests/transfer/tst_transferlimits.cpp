// The rate limits with two real copies: the owner's upload limit and the
// downloader's download limit, each shared by the downloads that run,
// measured by the bytes on the downloader's disk over windows of the
// window thread's own event loop. Meanwhile that thread stays free.
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "testbed/LatencyProbe.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString BobAddress = QStringLiteral("127.0.1.3");
// A tenth of 20 MB/s, so that a loaded machine running sanitizers still
// moves many times the limit once it is lifted; every ratio is kept.
constexpr qint64 Limit = 2 * 1024 * 1024;
constexpr int WarmUpMs = 1000;
constexpr int WindowMs = 4000;
// Past a warm-up and two windows at the limit, with most still to come.
constexpr qint64 FileSize = 48 * 1024 * 1024;

// Waits for a timer of the event loop, which runs meanwhile.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The bytes each download holds on disk, and when.
struct Sample {
    qint64 ns = 0;
    QList<qint64> bytes;
    qint64 total() const { return std::accumulate(bytes.begin(), bytes.end(), qint64(0)); }
};

// Bytes per second of each download between two samples.
QList<double> ratesBetween(const Sample &from, const Sample &to)
{
    QList<double> rates;
    const double seconds = double(to.ns - from.ns) / 1e9;
    for (qsizetype i = 0; i < from.bytes.size(); ++i)
        rates << double(to.bytes.at(i) - from.bytes.at(i)) / seconds;
    return rates;
}

QString text(const QList<double> &rates)
{
    QStringList parts;
    for (double r : rates)
        parts << QString::number(r / 1024 / 1024, 'f', 2);
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" MiB/s");
}

} // namespace

class TestTransferLimits : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestBed> m_bed;
    Node *m_alice = nullptr;
    Node *m_bob = nullptr;
    QList<quint64> m_rows;
    QElapsedTimer m_clock;

    Sample sample() const
    {
        Sample s;
        s.ns = m_clock.nsecsElapsed();
        const QString folder = m_alice->settings().downloads_folder;
        for (quint64 id : m_rows) {
            const ReportModel::Row *row = m_alice->downloads().list().find(id);
            const QString partial = DownloadNames::localPath(folder, row->rec.TempName);
            s.bytes << (QFileInfo::exists(partial) ? QFileInfo(partial).size()
                                                   : QFileInfo(DownloadNames::localPath(folder, row->caption)).size());
        }
        return s;
    }

    void download(const QString &name)
    {
        const RecordTree::Node *bob = m_alice->users().FindUserNode(m_bob->settings().machine_id);
        QVERIFY(bob);
        const ReportModel::Row *row = m_alice->downloads().downloadUserFile(*bob, QStringLiteral("\\") + name, FileSize);
        QVERIFY(row);
        m_rows << row->id;
    }

    bool allDownloading() const
    {
        for (quint64 id : m_rows)
            if (m_alice->downloads().status(m_alice->downloads().list().find(id)) != Downloads::Downloading)
                return false;
        return true;
    }

    void setLimit(bool uploadSide, int kibPerSecond)
    {
        Node *limited = uploadSide ? m_bob : m_alice;
        (uploadSide ? limited->settings().upload_limit : limited->settings().download_limit) = kibPerSecond;
        limited->applySettings();
    }

private Q_SLOTS:
    void init()
    {
        m_bed = std::make_unique<TestBed>(0.05);
        // Transfers run for seconds beside other tests: the stall waits are the program's own.
        Timings timings = m_bed->timings();
        timings.transferWait = Timings().transferWait;
        m_bed->setTimings(timings);
        m_alice = m_bed->addNode(AliceAddress, QStringLiteral("alice"));
        m_bob = m_bed->addNode(BobAddress, QStringLiteral("bob"));
        m_rows.clear();
        m_clock.start();
    }
    void cleanup() { m_bed.reset(); }

    void oneThenThreeDownloadsShareTheLimitUntilItIsLifted_data()
    {
        QTest::addColumn<bool>("uploadSide");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("the owner's upload limit, encrypted") << true << true;
        QTest::newRow("the downloader's download limit, plain") << false << false;
    }
    void oneThenThreeDownloadsShareTheLimitUntilItIsLifted()
    {
        QFETCH(bool, uploadSide);
        QFETCH(bool, encrypted);
        if (!encrypted)
            for (Node *n : {m_alice, m_bob})
                n->settings().encryption = QStringLiteral("off");
        QVERIFY(m_bed->meet({m_alice, m_bob}));
        QTRY_COMPARE(m_alice->secure().standing(m_bob->settings().machine_id),
                     encrypted ? SecureChannel::Standing::Secure : SecureChannel::Standing::Plain);
        for (const char *name : {"one.bin", "two.bin", "three.bin"}) {
            QFile file(m_bob->settings().shared_folder + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(FileSize)); // sparse: takes no room
        }
        setLimit(uploadSide, int(Limit / 1024));
        // Measured while the limited downloads run, not while the test's
        // own commands start them (a resume record is written to the disk).
        LatencyProbe probe;
        qint64 late = 0;
        qint64 controlLate = 0;
        const auto lateness = [&] {
            probe.stop();
            late = std::max(late, probe.worstMs());
            controlLate = std::max(controlLate, probe.worstControlMs());
        };

        download(QStringLiteral("one.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(allDownloading(), 20000);
        probe.start();
        runFor(WarmUpMs);
        Sample from = sample();
        runFor(WindowMs);
        const QList<double> alone = ratesBetween(from, sample());
        QVERIFY2(alone.at(0) >= Limit * 0.9 && alone.at(0) <= Limit * 1.1, qPrintable(text(alone)));
        lateness();

        download(QStringLiteral("two.bin"));
        download(QStringLiteral("three.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(allDownloading(), 20000);
        probe.start();
        runFor(WarmUpMs);
        from = sample();
        runFor(WindowMs);
        const QList<double> three = ratesBetween(from, sample());
        const double total = std::accumulate(three.begin(), three.end(), 0.0);
        QVERIFY2(total >= Limit * 0.9 && total <= Limit * 1.1, qPrintable(text(three)));
        QVERIFY2(*std::max_element(three.begin(), three.end()) <= *std::min_element(three.begin(), three.end()) * 1.2,
                 qPrintable(text(three)));

        // What the machine held every thread back by is not the window's.
        lateness();
        QVERIFY2(late <= 50 + controlLate,
                 qPrintable(QStringLiteral("the window's thread was %1 ms late, a thread doing nothing %2 ms")
                                .arg(late)
                                .arg(controlLate)));

        // Lifted: within a second, more than three seconds' worth at the limit.
        setLimit(uploadSide, 0);
        from = sample();
        runFor(1000);
        const qint64 moved = sample().total() - from.total();
        QVERIFY2(moved >= 3 * Limit, qPrintable(QStringLiteral("%1 bytes in the second after").arg(moved)));
    }
};

QTEST_GUILESS_MAIN(TestTransferLimits)
#include "tst_transferlimits.moc"
