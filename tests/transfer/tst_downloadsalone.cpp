#include "net/core/RecordTree.h"
#include "testbed/LoneService.h"
#include "transfer/core/DownloadLinks.h"
#include "transfer/core/Downloads.h"

#include <QSignalSpy>

#include <algorithm>
#include <QTest>

// The download list built alone, with the NetWork links played by a fake:
// how a file of a member behind a router is asked for, refused and asked
// again, without a second copy or a link.
namespace {

const QString MemberId = QStringLiteral("3F0000BEEF");

class FakeLinks : public DownloadLinks
{
public:
    struct Request {
        quint64 link;
        QString ownerId;
        quint64 rowId;
        QByteArray text;
    };
    quint64 requestOverLink(quint64 link, const QString &ownerId, quint64 rowId, const QByteArray &text) override
    {
        requests.append({link, ownerId, rowId, text});
        return reaches ? link : 0;
    }
    QString linkAddress(quint64 link) const override
    {
        return reaches && link == 7 ? QStringLiteral("198.51.100.7") : QString();
    }

    bool reaches = true;
    QList<Request> requests;
};

struct Alone {
    LoneService parts;
    RecordTree explorerTree;
    FakeLinks links;
    Downloads downloads{parts.context, explorerTree, nullptr};
    RecordTree::Node *member = nullptr;

    Alone()
    {
        downloads.setLinks(&links);
        member = parts.users.AddUserNode(
            {QStringLiteral("198.51.100.7"), QStringLiteral("bob"), QString(), 1, QStringLiteral("#"), MemberId, QString()});
        member->rec.Link = 7;
    }
    QString status(quint64 rowId)
    {
        const ReportModel::Row *row = downloads.list().find(rowId);
        return row ? downloads.status(row) : QStringLiteral("(gone)");
    }
};

} // namespace

class TestDownloadsAlone : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Asked over the member's link with the file's name; a refusal (no
    // delivery slot free) queues the row, which asks again by itself.
    void aMembersFileIsAskedOverItsLinkAndAgainAfterARefusal()
    {
        Alone a;
        ReportModel::Row *row = a.downloads.downloadUserFile(*a.member, QStringLiteral("\\music\\song one.mp3"), 4000);
        QVERIFY(row);
        const quint64 id = row->id;
        QCOMPARE(row->caption, QStringLiteral("song one.mp3"));
        QCOMPARE(a.status(id), Downloads::Connecting);
        QCOMPARE(a.links.requests.size(), 1);
        QCOMPARE(a.links.requests.at(0).link, quint64(7));
        QCOMPARE(a.links.requests.at(0).ownerId, MemberId);
        QCOMPARE(a.links.requests.at(0).rowId, id);
        QCOMPARE(a.links.requests.at(0).text, QByteArray("<ULF><c>song one.mp3</c>"));

        a.downloads.netWorkRefused(id);
        QCOMPARE(a.status(id), Downloads::Queued);
        QTRY_COMPARE_WITH_TIMEOUT(a.links.requests.size(), 2, 5000);
        QCOMPARE(a.links.requests.at(1).text, QByteArray("<ULF><c>song one.mp3</c>"));
        QCOMPARE(a.links.requests.at(1).rowId, id);
    }

    // "Downloads at once" holds a member's rows too: a request holds its
    // place until the member delivers. A refusal gives the place to the
    // next row in line at once, and so, after the member's wait, does a
    // request the member never answers.
    void aMembersRowsTakeTheirPlacesInTurn()
    {
        Alone a;
        a.parts.settings.downloads_at_once = 2;
        QList<quint64> ids;
        for (int i = 0; i < 4; ++i) {
            const ReportModel::Row *row = a.downloads.downloadUserFile(*a.member, QStringLiteral("\\f%1.bin").arg(i), 100);
            QVERIFY(row);
            ids << row->id;
        }
        QCOMPARE(a.links.requests.size(), 2);
        QCOMPARE(a.status(ids[2]), Downloads::Queued);
        QCOMPARE(a.status(ids[3]), Downloads::Queued);

        a.downloads.netWorkRefused(ids[0]);
        QCOMPARE(a.status(ids[0]), Downloads::Queued);
        QTRY_COMPARE(a.links.requests.size(), 3);
        QCOMPARE(a.links.requests.at(2).rowId, ids[2]);
        QCOMPARE(a.links.requests.at(2).text, QByteArray("<ULF><c>f2.bin</c>"));

        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(a.links.requests.begin(), a.links.requests.end(),
                                             [&](const FakeLinks::Request &r) { return r.rowId == ids[3]; }),
                                 20000);
    }

    // Without a link that reaches the member nothing is asked and no row is
    // made; a name that would leave the downloads folder is never asked.
    void nothingIsAskedThatCannotBeDelivered_data()
    {
        QTest::addColumn<bool>("reaches");
        QTest::addColumn<QString>("remotePath");
        QTest::newRow("no link reaches the member") << false << QStringLiteral("\\music\\x.bin");
        QTest::newRow("a name that climbs out") << true << QStringLiteral("\\music\\..");
    }
    void nothingIsAskedThatCannotBeDelivered()
    {
        QFETCH(bool, reaches);
        QFETCH(QString, remotePath);
        Alone a;
        a.links.reaches = reaches;
        QVERIFY(!a.downloads.downloadUserFile(*a.member, remotePath, 10));
        QCOMPARE(a.downloads.list().count(), 0);
        QVERIFY(a.links.requests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDownloadsAlone)
#include "tst_downloadsalone.moc"
