#include "app/core/ReportModel.h"
#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "transfer/ui/DownloadsTab.h"
#include "transfer/ui/ProgressBarDelegate.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTest>

namespace {

const QString BobId = QStringLiteral("3F0000BEEF");

ReportModel::Row *addRow(Downloads &downloads, const QString &name, const QString &status, int percent = 0)
{
    ReportModel::Row *row = downloads.list().addRow(
        name, Downloads::RowImage, {"100", "0,00", "", QString::number(percent), "Normal", "bob", status});
    row->rec.Percent = percent;
    row->rec.TempName = DownloadNames::tempName(100, BobId, name);
    return row;
}

struct Page
{
    explicit Page(TestBed &bed)
        : node(bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice")))
        , downloads(node->downloads())
        , tab(node->downloads(), node->settings(), images)
    {
        tab.setOpener([this](const QUrl &url) { opened << url; });
        tab.resize(900, 300);
    }

    void select(const ReportModel::Row *row)
    {
        tab.list()->selectionModel()->clearSelection();
        if (row)
            tab.list()->selectionModel()->select(downloads.list().index(downloads.list().indexOf(row), 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QAction *item(const char *name) const { return tab.findChild<QAction *>(QLatin1String(name)); }
    // The enabled commands, in menu order, as the user sees them.
    QString enabled()
    {
        tab.pp_dwldPopup();
        QStringList names;
        for (const char *name : {"Cancel1", "ztop", "Resum", "c_prio", "dwclean", "Run1", "opndwdfold"})
            if (item(name)->isEnabled())
                names << QLatin1String(name);
        return names.join(QLatin1Char(' '));
    }

    Node *node;
    Downloads &downloads;
    ImageList images;
    DownloadsTab tab;
    QList<QUrl> opened;
};

} // namespace

class TestDownloadsTab : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theMenuFollowsTheSelectedRow_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("downloading") << Downloads::Downloading << "Cancel1 ztop c_prio dwclean opndwdfold";
        QTest::newRow("stopped") << Downloads::Stoped << "Cancel1 Resum dwclean opndwdfold";
        QTest::newRow("error") << Downloads::Error << "Cancel1 Resum dwclean opndwdfold";
        QTest::newRow("disconnected") << Downloads::Disconnected << "Cancel1 Resum dwclean opndwdfold";
        QTest::newRow("queued") << Downloads::Queued << "Cancel1 ztop c_prio dwclean opndwdfold";
        QTest::newRow("completed") << Downloads::Completed << "dwclean Run1 opndwdfold";
    }
    void theMenuFollowsTheSelectedRow()
    {
        QFETCH(QString, status);
        QFETCH(QString, enabled);
        TestBed bed;
        Page page(bed);
        QCOMPARE(page.enabled(), QStringLiteral("opndwdfold")); // an empty list
        ReportModel::Row *row = addRow(page.downloads, QStringLiteral("a.bin"), status);
        row->rec.Priority = -2;
        QCOMPARE(page.enabled(), QStringLiteral("dwclean opndwdfold")); // nothing selected
        page.select(row);
        QCOMPARE(page.enabled(), enabled);
        QVERIFY(page.item("cp_2")->isChecked());
        QVERIFY(!page.item("cp0")->isChecked());
    }

    void theMenuShowsItsItemsInOrderWithPictures()
    {
        TestBed bed;
        Page page(bed);
        QStringList texts;
        for (QAction *a : page.tab.menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, QStringList({"Cancel", "Stop", "Resume", "Priority", "-", "Clean", "-", "Run", "-",
                                     "Open My Downloads Folder"}));
        QStringList levels;
        for (QAction *a : page.item("c_prio")->menu()->actions())
            levels << a->text() + QLatin1Char('=') + QString::number(a->data().toInt());
        QCOMPARE(levels, QStringList({"Highest=2", "High=1", "Normal=0", "Low=-1", "Lowest=-2"}));
        const QImage cancel = page.item("Cancel1")->icon().pixmap(16).toImage();
        QCOMPARE(cancel, page.images.pixmap(29).toImage());
    }

    void commandsActOnTheSelectedRow()
    {
        TestBed bed;
        Page page(bed);
        const QString folder = page.node->settings().downloads_folder;
        ReportModel::Row *done = addRow(page.downloads, QStringLiteral("done.txt"), Downloads::Completed);
        ReportModel::Row *running = addRow(page.downloads, QStringLiteral("run.bin"), Downloads::Downloading);
        ReportModel::Row *stopped = addRow(page.downloads, QStringLiteral("stop.bin"), Downloads::Stoped);
        QFile partial(folder + stopped->rec.TempName);
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.close();

        page.select(done);
        page.item("Run1")->trigger();
        page.item("opndwdfold")->trigger();
        QCOMPARE(page.opened, QList<QUrl>({QUrl::fromLocalFile(folder + QStringLiteral("done.txt")),
                                           QUrl::fromLocalFile(folder)}));

        page.select(running);
        page.item("cp1")->trigger();
        QCOMPARE(running->rec.Priority, 1);
        QVERIFY(running->rec.Flags->PriorityChanged);
        QCOMPARE(int(running->rec.Flags->Priority), 1);
        page.item("ztop")->trigger();
        QVERIFY(running->rec.Flags->StopRequested);
        page.item("Cancel1")->trigger();
        QVERIFY(running->rec.Flags->CancelRequested);

        page.select(stopped);
        page.item("Cancel1")->trigger();
        QVERIFY(!partial.exists());
        QCOMPARE(page.downloads.list().count(), 2);

        page.item("dwclean")->trigger();
        QCOMPARE(page.downloads.list().count(), 1);
        QCOMPARE(page.downloads.list().rowAt(0)->caption, QStringLiteral("run.bin"));
    }

    void theAutoCleanBoxIsTheSetting()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        node->settings().acc1 = true;
        ImageList images;
        DownloadsTab tab(node->downloads(), node->settings(), images);
        QVERIFY(tab.autoClean()->isChecked());
        QCOMPARE(tab.autoClean()->text(), QStringLiteral("Auto-Clean Completed"));
        tab.autoClean()->click();
        QVERIFY(!node->settings().acc1);
        tab.autoClean()->click();
        QVERIFY(node->settings().acc1);
    }

    void theProgressBarIsPaintedInTheDownloadColours()
    {
        TestBed bed;
        Page page(bed);
        ReportModel::Row *row = addRow(page.downloads, QStringLiteral("p.bin"), Downloads::Downloading, 50);
        page.tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page.tab));
        ReportView *view = page.tab.list();
        const QRect cell = view->visualRect(page.downloads.list().index(page.downloads.list().indexOf(row),
                                                                         ProgressBarDelegate::ProgressColumn));
        // no hover or focus tint over the row
        view->viewport()->setAttribute(Qt::WA_Hover, false);
        view->setCurrentIndex({});
        view->clearFocus();
        const QImage shot = view->viewport()->grab().toImage();
        const QRect bar = ProgressBarDelegate::barRect(cell, 50);
        const QColor fill = ProgressBarDelegate::downloadColours().fill;
        QCOMPARE(shot.pixelColor(bar.center()), fill);
        QCOMPARE(shot.pixelColor(bar.right() - 1, bar.center().y()), fill);
        // past half of the bar's length the frame is empty
        QVERIFY(shot.pixelColor(bar.left() + ProgressBarDelegate::BarLength * 3 / 4, bar.center().y()) != fill);
        QCOMPARE(shot.pixelColor(ProgressBarDelegate::frameRect(cell).topLeft()),
                 ProgressBarDelegate::downloadColours().light);
    }
};

QTEST_MAIN(TestDownloadsTab)
#include "tst_downloadstab.moc"
