// A download from a real copy whose process dies while it sends: the row
// waits, and completes by itself once the copy runs again.
#include "testbed/CopyProcess.h"
#include "testbed/Files.h"
#include "testbed/Namespaces.h"
#include "testbed/OutsideHost.h"
#include "transfer/core/DownloadNames.h"

#include <QTest>

class TestUploaderRestart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aDownloadCompletesByItselfOnceItsUploaderIsBack()
    {
        // Both copies public, the uploader behind a router that only routes
        // and holds its uplink to 16 Mbit/s: the file takes seconds to come.
        Namespaces net(QStringLiteral("ur"), {QStringLiteral("ip"), QStringLiteral("iptables"), QStringLiteral("tc")});
        HomeLine line;
        line.outsideNet = QStringLiteral("203.0.113");
        line.insideNet = QStringLiteral("198.18.7");
        line.translates = false;
        line.uplinkRate = QStringLiteral("16mbit");
        line.build(net);
        VERIFY_NAMESPACES(net);
        OutsideHost outside(net, line);
        QVERIFY(outside.ready());
        CopyProcess uploader(outside.dir.filePath(QStringLiteral("uploader")), QStringLiteral("uploader"));
        const QString name = QStringLiteral("film.bin");
        const QByteArray film = randomBytes(12 * 1024 * 1024, 12);
        writeFile(uploader.sharedFolder() + name, film);
        CopyProcess downloader(outside.dir.filePath(QStringLiteral("downloader")), QStringLiteral("downloader"));
        const QString uploaderId = uploader.identifier();

        QVERIFY(uploader.start(net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(uploader.state(), QStringLiteral("running"), 30000);
        QVERIFY(downloader.start(net.name(HomeLine::Outside), line.outsideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(userIn(downloader.api("GET", QStringLiteral("/users")), uploaderId)
                                      .value(QStringLiteral("status"))
                                      .toString(),
            QStringLiteral("online"), 30000);

        const Answer started = downloader.api("POST", QStringLiteral("/downloads"),
            {{QStringLiteral("user"), uploaderId}, {QStringLiteral("path"), name},
                {QStringLiteral("size"), film.size()}});
        QCOMPARE(started.status, 201);
        const qint64 rowId
            = started.body.value(QStringLiteral("download")).toObject().value(QStringLiteral("id")).toInteger();
        const auto rows = [&] {
            return downloader.api("GET", QStringLiteral("/downloads"))
                .body.value(QStringLiteral("downloads"))
                .toArray();
        };
        const auto row = [&] { return findByKey(rows(), QStringLiteral("name"), name); };

        // The uploader's process dies as the first blocks arrive.
        QTRY_VERIFY_WITH_TIMEOUT(row().value(QStringLiteral("percent")).toInt() > 0, 30000);
        QVERIFY(uploader.kill());
        QTRY_COMPARE_WITH_TIMEOUT(
            row().value(QStringLiteral("status")).toString(), QStringLiteral("Disconnected"), 30000);
        const QString partial
            = downloader.downloadsFolder() + DownloadNames::tempName(qint32(film.size()), uploaderId, name);
        const QByteArray kept = fileBytes(partial);
        qInfo("cut off with %lld of %lld bytes", qint64(kept.size()), qint64(film.size()));
        QVERIFY(!kept.isEmpty() && kept.size() < film.size());
        QVERIFY(kept == film.left(kept.size()));

        // Started again with its profile, it greets the downloader, whose
        // row goes on from what it kept; nobody presses Resume.
        QVERIFY(uploader.start(net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(row().value(QStringLiteral("status")).toString(), QStringLiteral("Completed"), 60000);
        QCOMPARE(rows().size(), 1);
        QCOMPARE(row().value(QStringLiteral("id")).toInteger(), rowId);
        QCOMPARE(fileBytes(downloader.downloadsFolder() + name), film);
        QVERIFY(!QFile::exists(partial));
    }
};

QTEST_GUILESS_MAIN(TestUploaderRestart)
#include "tst_uploaderrestart.moc"
