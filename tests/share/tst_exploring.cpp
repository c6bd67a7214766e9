#include "net/core/Greeter.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "transfer/core/Downloads.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"

#include <QFile>
#include <QTest>

namespace {

QStringList rows(Explorer &explorer)
{
    QStringList out;
    ReportModel &list = explorer.list();
    for (int i = 0; i < list.count(); ++i)
        out << list.rowAt(i)->caption + QLatin1Char('|') + list.rowAt(i)->cells.value(0) + QLatin1Char('|')
                + QString::number(list.rowAt(i)->image);
    return out;
}

int exploringLines(Node *owner)
{
    int n = 0;
    for (const EventLog::Entry &e : owner->log().entries())
        n += e.lines.join(QString()).contains(QStringLiteral("eXploring : ")) ? 1 : 0;
    return n;
}

} // namespace

// Two real copies: alice explores bob's shared folder through his listing service.
class TestExploring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void browsingAnotherCopysSharedFolder()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        const QString shared = bob->settings().shared_folder;
        QVERIFY(QDir(shared).mkpath(QStringLiteral("music/rock")));
        writeFile(shared + QStringLiteral("music/a song.mp3"), 1234);
        writeFile(shared + QStringLiteral("notes.txt"), 5);
        QVERIFY(bed.meet({alice, bob}));
        RecordTree::Node *bobNode = alice->users().FindUserNode(bob->settings().machine_id);

        Explorer &explorer = alice->explorer();
        explorer.exploreAAClick(bobNode);
        QTRY_COMPARE(rows(explorer), (QStringList{"music||20", "notes.txt|5|24"}));
        RecordTree::Node *root = explorer.top()->children.front().get();
        QCOMPARE(root->text, QStringLiteral("bob"));
        QCOMPARE(root->image, 23);
        QCOMPARE(explorer.list().rowAt(1)->rec.RemotePath, QStringLiteral("\\notes.txt"));
        QCOMPARE(explorer.list().rowAt(1)->rec.OwnerId, bob->settings().machine_id);
        QCOMPARE(exploringLines(bob), 1);

        // A subfolder opens, and its listing is kept.
        RecordTree::Node *music = root->children.front().get();
        QCOMPARE(music->rec.FolderPath, QStringLiteral("\\music\\"));
        explorer.tvChange(music);
        QTRY_COMPARE(rows(explorer), (QStringList{"rock||20", "a song.mp3|1234|24"}));
        QCOMPARE(exploringLines(bob), 2);
        explorer.tvChange(root);
        QCOMPARE(rows(explorer), (QStringList{"music||20", "notes.txt|5|24"}));
        explorer.tvChange(music);
        QCOMPARE(rows(explorer), (QStringList{"rock||20", "a song.mp3|1234|24"}));
        QCOMPARE(exploringLines(bob), 2); // both from the cache

        // "Update" asks again and sees what changed.
        writeFile(shared + QStringLiteral("music/b.ogg"), 7);
        explorer.update1Click(music);
        QTRY_COMPARE(rows(explorer), (QStringList{"rock||20", "a song.mp3|1234|24", "b.ogg|7|24"}));
        QCOMPARE(exploringLines(bob), 3);

        // A file row activated in the explorer is downloaded whole, and its row marked.
        const ReportModel::Row *song = explorer.list().findByCaption(QStringLiteral("a song.mp3"));
        QVERIFY(song);
        explorer.activateRow(song->id);
        QCOMPARE(song->image, 26);
        ReportModel &downloads = alice->downloads().list();
        QCOMPARE(downloads.count(), 1);
        ReportModel::Row *row = downloads.rowAt(0);
        QTRY_COMPARE(alice->downloads().status(row), QStringLiteral("Completed"));
        QFile got(alice->settings().downloads_folder + QStringLiteral("a song.mp3"));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), QByteArray(1234, 'x'));

        // Asked again, it takes over its row and the copy gets a new name.
        explorer.activateRow(song->id);
        QTRY_VERIFY(QFile::exists(alice->settings().downloads_folder + QStringLiteral("_a song.mp3")));
        QTRY_COMPARE(alice->downloads().status(downloads.rowAt(0)), QStringLiteral("Completed"));
        QCOMPARE(downloads.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestExploring)
#include "tst_exploring.moc"
