#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "net/core/Listeners.h"
#include "net/core/UsersTree.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"
#include "transfer/core/UploadService.h"
#include "transfer/ui/ProgressBarDelegate.h"
#include "transfer/ui/UploadsTab.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
constexpr qint32 Big = 32 * 1024 * 1024;

// Runs the event loop while waiting: the node's workers ask it about requests.
QByteArray take(QTcpSocket &socket, qint64 size)
{
    QByteArray bytes;
    while (bytes.size() < size
           && QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 5000))
        bytes += socket.read(size - bytes.size());
    return bytes;
}

} // namespace

class TestUploadsTab : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsARunningUploadWithItsBarAndMenu()
    {
        TestBed bed;
        // The downloader below reads slowly on a loaded machine, and then not
        // at all: the upload must not end as stalled meanwhile.
        Timings timings = bed.timings();
        timings.transferWait = Timings().transferWait;
        bed.setTimings(timings);
        Node *node = bed.addNode(AliceAddress, QStringLiteral("alice"));
        node->goClick();
        RawPeer greeter(Bob);
        QVERIFY(greeter.connectTo(AliceAddress, portNumber(Port::Control, bed.portOffset())));
        greeter.send("<oRv><NIK>bob<1>44</1><2>hi</2><3>3F0000BEEF</3><4>#</4>");
        QTRY_VERIFY(node->users().FindUserNode(QStringLiteral("3F0000BEEF")));
        QFile file(node->settings().shared_folder + QStringLiteral("holiday.avi"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(Big));
        file.close();

        ImageList images;
        UploadsTab tab(node->uploads(), node->settings(), images);
        tab.resize(760, 160);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QCOMPARE(tab.countPanel()->text(), QStringLiteral("0 uploads"));

        // A downloader that has read 40% and then stops reading.
        QTcpSocket bob;
        bob.setReadBufferSize(16 * 1024);
        QVERIFY(bob.bind(QHostAddress(Bob)));
        bob.connectToHost(AliceAddress, portNumber(Port::Transfer, bed.portOffset()));
        QCOMPARE(take(bob, 5), QByteArray("GO_ON"));
        bob.write("<3F0000BEEF><DWL><F>\\holiday.avi</F><Z>0</Z>");
        QCOMPARE(take(bob, 4 + Big * 2 / 5).size(), 4 + Big * 2 / 5);

        ReportModel &model = node->uploads().list();
        QTRY_COMPARE(model.count(), 1);
        QTRY_VERIFY(model.rowAt(0)->rec.Percent >= 40);
        const int percent = model.rowAt(0)->rec.Percent;
        QCOMPARE(model.data(model.index(0, 4), Qt::DisplayRole).toString(), QString::number(percent) + QLatin1Char('%'));
        QCOMPARE(model.data(model.index(0, 7), Qt::DisplayRole).toString(), QStringLiteral("Uploading"));
        QCOMPARE(tab.countPanel()->text(), QStringLiteral("1 uploads"));

        QVERIFY(tab.grab().save(QStringLiteral("/tmp/uploads.png")));
        ReportView *view = tab.list();
        const QRect cell = view->visualRect(model.index(0, ProgressBarDelegate::ProgressColumn));
        const QImage shown = view->viewport()->grab().toImage();
        const QRect bar = ProgressBarDelegate::barRect(cell, percent);
        QCOMPARE(shown.pixelColor(bar.center()), ProgressBarDelegate::uploadColours().fill);
        QVERIFY(shown.pixelColor(bar.right() + 5, bar.center().y()) != ProgressBarDelegate::uploadColours().fill);

        // The menu, with and without the running row selected.
        QMenu *menu = tab.pp_uploadPopup();
        QVERIFY(tab.cleanAction()->isEnabled());
        QVERIFY(!tab.cancelAction()->isEnabled());
        view->selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(tab.pp_uploadPopup(), menu);
        QVERIFY(tab.cancelAction()->isEnabled());
        QVERIFY(tab.priorityAction(0)->isChecked());
        tab.priorityAction(-1)->trigger();
        QCOMPARE(model.rowAt(0)->rec.Priority, -1);

        tab.autoClean()->setChecked(true);
        QVERIFY(node->settings().acc2);
        tab.autoClean()->setChecked(false);
        QVERIFY(!node->settings().acc2);

        tab.cancelAction()->trigger();
        QTRY_COMPARE(model.data(model.index(0, 7), Qt::DisplayRole).toString(), QStringLiteral("Canceled"));
        QTRY_COMPARE(tab.countPanel()->text(), QStringLiteral("0 uploads"));
        tab.pp_uploadPopup();
        QVERIFY(!tab.cancelAction()->isEnabled());
        tab.cleanAction()->trigger();
        QCOMPARE(model.count(), 0);
    }
};

QTEST_MAIN(TestUploadsTab)
#include "tst_uploadstab.moc"
