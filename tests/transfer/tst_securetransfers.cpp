// Many transfers at once through the secure port, whichever way their
// connections come in: downloads from an owner (its port 721 behind the
// door) and a member's deliveries over its link (the asker's port 722
// behind the door). Each accepted socket goes to its worker's thread whole:
// every file arrives as it was, and Qt never says that a socket was used
// from a thread it does not live on.
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "testbed/Files.h"
#include "testbed/MessageRecorder.h"
#include "testbed/TestBed.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/UploadService.h"

#include <QTest>

#include <algorithm>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString BobPublic = QStringLiteral("127.0.1.3");
const QString BobPrivate = QStringLiteral("127.0.0.2");
// Transfers at once; a handful showed the fault already, this many nearly always.
constexpr int Count = 24;
// Several TLS records per file, and more than one read of the worker's.
constexpr qsizetype FileSize = 300 * 1024;

} // namespace

class TestSecureTransfers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manyAtOnceArriveWholeOnTheirWorkersThreads_data()
    {
        QTest::addColumn<bool>("overLink");
        QTest::newRow("from an owner, port 721") << false;
        QTest::newRow("a member's deliveries, port 722") << true;
    }
    void manyAtOnceArriveWholeOnTheirWorkersThreads()
    {
        QFETCH(bool, overLink);
        // Made before the copies, so it hears their threads to their end.
        MessageRecorder threadWarnings(QRegularExpression(QStringLiteral("from another thread|different thread")));
        TestBed bed(0.05);
        // Dozens of handshakes and hashes at once on a busy machine: the
        // first step's time and the transfers' waits are the program's own.
        Timings timings = bed.timings();
        timings.firstMessage = Timings().firstMessage;
        timings.transferWait = Timings().transferWait;
        timings.transferWaitShort = Timings().transferWaitShort;
        timings.uploadRequest = Timings().uploadRequest;
        bed.setTimings(timings);
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(overLink ? BobPrivate : BobPublic, QStringLiteral("bob"));
        // Every one asked and served at once.
        alice->settings().downloads_at_once = 0;
        bob->settings().max_up = Count;
        if (overLink)
            QVERIFY(bed.linkUp(alice, bob));
        else
            QVERIFY(bed.meet({alice, bob}));
        const QString bobId = bob->settings().machine_id;
        const QString aliceId = alice->settings().machine_id;
        // Pinned both ways: nothing between them goes in plain text.
        QTRY_COMPARE(alice->secure().standing(bobId), SecureChannel::Standing::Secure);
        QTRY_COMPARE(bob->secure().standing(aliceId), SecureChannel::Standing::Secure);

        QList<QByteArray> contents;
        for (int i = 0; i < Count; ++i) {
            contents << randomBytes(FileSize + i, 700 + quint32(i));
            writeFile(bob->settings().shared_folder + QStringLiteral("f%1.bin").arg(i), contents.last());
        }
        const RecordTree::Node *owner = alice->users().FindUserNode(bobId);
        QVERIFY(owner);
        Downloads &downloads = alice->downloads();
        QList<quint64> rows;
        for (int i = 0; i < Count; ++i) {
            ReportModel::Row *row =
                downloads.downloadUserFile(*owner, QStringLiteral("\\f%1.bin").arg(i), contents[i].size());
            QVERIFY(row);
            rows << row->id;
        }

        const auto statuses = [&] {
            QStringList words;
            for (quint64 id : rows) {
                const ReportModel::Row *row = downloads.list().find(id);
                words << (row ? downloads.status(row) : QStringLiteral("(gone)"));
            }
            return words.join(QLatin1Char(',')).toLocal8Bit();
        };
        const auto allComplete = [&] {
            return std::all_of(rows.begin(), rows.end(), [&](quint64 id) {
                const ReportModel::Row *row = downloads.list().find(id);
                return row && downloads.status(row) == Downloads::Completed;
            });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(allComplete(), statuses().constData(), 60000);
        for (int i = 0; i < Count; ++i)
            QCOMPARE(fileBytes(alice->settings().downloads_folder + QStringLiteral("f%1.bin").arg(i)), contents[i]);
        // The uploads' side closed each one as done.
        QTRY_COMPARE(bob->uploads().statusText(), QStringLiteral("0 uploads"));
        const ReportModel &uploads = bob->uploads().list();
        QCOMPARE(uploads.count(), Count);
        for (int i = 0; i < uploads.count(); ++i)
            QCOMPARE(UploadService::statusOf(*uploads.rowAt(i)), UploadService::Done);
        QVERIFY2(threadWarnings.matched().isEmpty(), qPrintable(threadWarnings.matched().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestSecureTransfers)
#include "tst_securetransfers.moc"
