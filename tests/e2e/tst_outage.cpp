// Two real copies, a public one and one behind a translator, with the
// program's own timings, cut apart for minutes: they find each other again
// soon after the line is back.
#include "testbed/CopyProcess.h"
#include "testbed/Files.h"
#include "testbed/Namespaces.h"
#include "testbed/OutsideHost.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

namespace {

bool lists(CopyProcess &viewer, const QString &identifier)
{
    return !userIn(viewer.api("GET", QStringLiteral("/users")), identifier).isEmpty();
}

// The paths `searcher`'s last search found at the user of `identifier`.
QStringList foundAt(CopyProcess &searcher, const QString &identifier)
{
    QStringList paths;
    for (const QJsonValue &result :
        searcher.api("GET", QStringLiteral("/search")).body.value(QStringLiteral("results")).toArray())
        if (result.toObject().value(QStringLiteral("identifier")).toString() == identifier)
            paths << result.toObject().value(QStringLiteral("path")).toString();
    return paths;
}

} // namespace

class TestOutage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void copiesMeetAgainAfterTheLineWasCut()
    {
        Namespaces net(QStringLiteral("og"));
        HomeLine line;
        line.outsideNet = QStringLiteral("203.0.113");
        line.insideNet = QStringLiteral("10.78.0");
        line.build(net);
        VERIFY_NAMESPACES(net);
        OutsideHost outside(net, line);
        QVERIFY(outside.ready());
        CopyProcess harbour(outside.dir.filePath(QStringLiteral("harbour")), QStringLiteral("harbour"));
        writeFile(harbour.sharedFolder() + QStringLiteral("harbour lights.mp3"), randomBytes(4096, 1));
        CopyProcess attic(outside.dir.filePath(QStringLiteral("attic")), QStringLiteral("attic"));
        const QString harbourId = harbour.identifier(), atticId = attic.identifier();

        // Both check in with the directory; the one at home finds the public one
        // there.
        QVERIFY(harbour.start(net.name(HomeLine::Outside), line.outsideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(harbour.state(), QStringLiteral("running"), 30000);
        QVERIFY(attic.start(net.name(HomeLine::Inside), line.insideHost(), outside.directory.baseUrl()));
        QTRY_COMPARE_WITH_TIMEOUT(attic.state(), QStringLiteral("running"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(lists(attic, harbourId) && lists(harbour, atticId), 30000);
        QCOMPARE(attic.api("POST", QStringLiteral("/search"), {{QStringLiteral("keywords"), QStringLiteral("harbour")}})
                     .status,
            202);
        QTRY_COMPARE_WITH_TIMEOUT(foundAt(attic, harbourId), QStringList {QStringLiteral("harbour lights.mp3")}, 20000);

        // The line is cut for 200 s: longer than three of the home copy's
        // polls, so it gives the public one up meanwhile.
        QVERIFY(line.cut(net));
        const QDeadlineTimer cutEnds(200000);
        QTRY_VERIFY_WITH_TIMEOUT(!lists(attic, harbourId), 200000);
        QVERIFY2(!cutEnds.hasExpired(), "the home copy kept the public one through the whole cut");
        qInfo("the home copy gave the public one up %lld s into the cut", (200000 - cutEnds.remainingTime()) / 1000);
        QTRY_VERIFY_WITH_TIMEOUT(cutEnds.hasExpired(), 200000);
        QVERIFY(line.restore(net));

        // Within two minutes both list each other again, and a search finds
        // the public copy's file.
        QElapsedTimer back;
        back.start();
        QTRY_VERIFY_WITH_TIMEOUT(lists(attic, harbourId) && lists(harbour, atticId), 120000);
        qInfo("listed again %lld s after the line came back", back.elapsed() / 1000);
        QCOMPARE(attic.api("POST", QStringLiteral("/search"), {{QStringLiteral("keywords"), QStringLiteral("harbour")}})
                     .status,
            202);
        QTRY_COMPARE_WITH_TIMEOUT(foundAt(attic, harbourId), QStringList {QStringLiteral("harbour lights.mp3")}, 20000);
        QVERIFY2(back.elapsed() < 120000, qPrintable(QStringLiteral("%1 s").arg(back.elapsed() / 1000)));
    }
};

QTEST_GUILESS_MAIN(TestOutage)
#include "tst_outage.moc"
