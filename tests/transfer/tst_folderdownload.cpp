// Whole folders downloaded between copies: every file in the same relative
// place below the downloads folder, resumed after the downloading copy
// restarts, and nothing a peer lists placed outside the downloads folder.

#include "app/core/IniFile.h"
#include "net/core/Greeter.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "testbed/AlbumFolder.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/FolderDownload.h"
#include "transfer/core/FolderDownloads.h"
#include "transfer/core/ResumeRecords.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString BobAddress = QStringLiteral("127.0.1.3");
const QString EveAddress = QStringLiteral("127.0.1.6"); // a raw peer that answers listings
const QByteArray EveId = "3F0000E7E0";

int countWithStatus(Node *node, const QString &status)
{
    const ReportModel &list = node->downloads().list();
    int n = 0;
    for (int i = 0; i < list.count(); ++i)
        n += node->downloads().status(list.rowAt(i)) == status;
    return n;
}

// The explorer's root on `owner` once its listing is there, after the users menu's eXplore.
RecordTree::Node *explore(Node *viewer, Node *owner)
{
    RecordTree::Node *user = viewer->users().FindUserNode(owner->settings().machine_id);
    if (!user)
        return nullptr;
    Explorer &explorer = viewer->explorer();
    explorer.exploreAAClick(user);
    const auto root = [&] {
        RecordTree::Node *r = explorer.newestRootOf(*user);
        return r && r->rec.ListingDone ? r : nullptr;
    };
    return QTest::qWaitFor([&] { return root() != nullptr; }, 10000) ? root() : nullptr;
}

RecordTree::Node *childNamed(RecordTree::Node *folder, const QString &name)
{
    for (const auto &child : folder->children)
        if (child->text == name)
            return child.get();
    return nullptr;
}

bool logged(Node *node, const QString &text)
{
    for (const QString &line : logTexts(node))
        if (line.contains(text))
            return true;
    return false;
}

// The most rows of `node` at "Connecting..." or "Downloading" at any one
// time while it lives.
struct RunningRows {
    int most = 0;
    RunningRows(Node *node, QObject *context)
    {
        const auto count = [this, node] {
            most = std::max(most, countWithStatus(node, Downloads::Connecting)
                                      + countWithStatus(node, Downloads::Downloading));
        };
        QObject::connect(&node->downloads().list(), &QAbstractItemModel::dataChanged, context, count);
        QObject::connect(&node->downloads().list(), &QAbstractItemModel::rowsInserted, context, count);
    }
};

// A peer's listing service played by a raw server: each request's path is
// answered with the text given for it, "<NFO>" for any other; the paths
// asked are kept.
class FakeLister : public QObject
{
public:
    QHash<QByteArray, QByteArray> listings;
    std::function<QByteArray(const QByteArray &path)> answer; // instead of `listings`, when set
    QList<QByteArray> asked;

    bool listen(quint16 port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const qsizetype from = request.indexOf("<XPL>") + 5;
                    const QByteArray path = request.mid(from, request.indexOf("</XPL>") - from);
                    asked << path;
                    socket->write(answer ? answer(path) : listings.value(path, "<NFO>"));
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress(EveAddress), port);
    }

private:
    QTcpServer m_server;
};

QByteArray listing(const QByteArray &lines)
{
    return "<ix>" + EveId + "</ix>\r\n" + lines + "<tzzend>";
}

// Copies whose owner waits for a request as long as the program does: of
// hundreds of downloads on a busy machine, one would otherwise be late.
struct FolderBed : TestBed {
    FolderBed()
    {
        Timings t = timings();
        t.uploadRequest = Timings().uploadRequest;
        // Both copies share one thread here, and a restarted copy takes up
        // its hundreds of rows at once: a handshake must not fail on a
        // scaled first step while that thread is busy.
        t.firstMessage = Timings().firstMessage;
        setTimings(t);
    }
};

// Starts `alice`, has "eve" greet it, and downloads eve's whole folder as
// the explorer's tree does: the walk, or none when a step did not come.
const FolderDownload *downloadEvesFolder(FolderBed &bed, Node *alice)
{
    alice->goClick();
    if (!QTest::qWaitFor([alice] { return alice->listeners().isListening(Port::Control); }))
        return nullptr;
    RecordTree::Node *user = bed.greetAs(alice, EveAddress, "eve", EveId);
    if (!user)
        return nullptr;
    Explorer &explorer = alice->explorer();
    explorer.exploreAAClick(user);
    RecordTree::Node *root = nullptr;
    if (!QTest::qWaitFor([&] { return (root = explorer.newestRootOf(*user)) && root->rec.ListingDone; }))
        return nullptr;
    explorer.downloadFolderClick(root);
    return alice->folderDownloads().walks().constLast();
}

} // namespace

class TestFolderDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // "Download folder" on a folder of an on-line user: every file in the
    // same relative place, byte for byte, a few at a time.
    void aFolderComesWholeInItsFolders()
    {
        FolderBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        const QMap<QString, QByteArray> album = makeAlbum(bob->settings().shared_folder);
        QCOMPARE(album.size(), 200);
        QVERIFY(bed.meet({alice, bob}));
        RecordTree::Node *root = explore(alice, bob);
        QVERIFY(root);
        RecordTree::Node *folder = childNamed(root, QStringLiteral("Album"));
        QVERIFY(folder);

        RunningRows running(alice, this);
        alice->explorer().downloadFolderClick(folder);
        QCOMPARE(alice->folderDownloads().walks().size(), 1);
        const FolderDownload *walk = alice->folderDownloads().walks().constFirst();
        QTRY_COMPARE_WITH_TIMEOUT(int(walk->state()), int(FolderDownload::State::Done), 20000);
        QCOMPARE(walk->rows().size(), 200);
        QCOMPARE(walk->foldersDone(), 6);
        QVERIFY(logged(alice, QStringLiteral("Folder download of \"Album\": 200 files asked for in 6 folders")));
        // A row each, named by its relative path: the three covers are three rows.
        for (const QString &cover : {QStringLiteral("Album/cover.jpg"), QStringLiteral("Album/CD1/cover.jpg"),
                                     QStringLiteral("Album/CD2/cover.jpg")})
            QVERIFY2(alice->downloads().list().findByCaption(cover), qPrintable(cover));
        QTRY_COMPARE_WITH_TIMEOUT(countWithStatus(alice, Downloads::Completed), 200, 120000);

        const QString downloads = alice->settings().downloads_folder;
        for (auto it = album.cbegin(); it != album.cend(); ++it)
            QVERIFY2(fileBytes(downloads + it.key()) == it.value(), qPrintable(it.key()));
        // The empty folder too, and nothing else: no partial left, no second copy.
        QStringList expected = albumFolders();
        expected << album.keys();
        expected.sort();
        QCOMPARE(entriesBelow(downloads), expected);
        QCOMPARE(ResumeRecords(alice->config().iniPath()).keys(), QStringList());
        // "Downloads at once" as a new profile has it.
        QCOMPARE(alice->settings().downloads_at_once, 4);
        QVERIFY2(running.most <= 4, qPrintable(QString::number(running.most)));
    }

    // Cut while the folder comes: the downloading copy ends and starts again
    // on its profile, and the rest of the folder comes once its owner is
    // back in sight, each file once.
    void aCutFolderDownloadCompletesAfterARestart()
    {
        FolderBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        const QMap<QString, QByteArray> album = makeAlbum(bob->settings().shared_folder);
        QVERIFY(bed.meet({alice, bob}));
        RecordTree::Node *root = explore(alice, bob);
        QVERIFY(root);
        alice->explorer().downloadFolderClick(childNamed(root, QStringLiteral("Album")));
        QTRY_VERIFY_WITH_TIMEOUT(countWithStatus(alice, Downloads::Completed) >= 30, 60000);
        bed.removeNode(alice);
        const QString downloads = bed.root() + QStringLiteral("/copy-") + AliceAddress + QStringLiteral("/downloads/");
        int whole = 0;
        for (auto it = album.cbegin(); it != album.cend(); ++it)
            whole += QFileInfo::exists(downloads + it.key());
        qInfo("%d of %d files were whole at the cut", whole, int(album.size()));
        QVERIFY(whole >= 30 && whole < 200);

        alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        // Every file not yet whole waits for its owner: its partial file,
        // empty or not, and its resume record name it with its folders, in
        // a section of their own that a copy without folder downloads leaves alone.
        QCOMPARE(alice->downloads().ResumeList().size(), 200 - whole);
        for (const QString &name : alice->downloads().ResumeList())
            QVERIFY2(name.startsWith(QLatin1String("Album/")), qPrintable(name));
        const IniFile ini = IniFile::load(alice->config().iniPath());
        QVERIFY(!ini.section(ResumeRecords::Section) || ini.section(ResumeRecords::Section)->entries.isEmpty());
        QCOMPARE(ini.section(ResumeRecords::FolderSection)->entries.size(), 200 - whole);
        alice->goClick();
        QTRY_VERIFY(alice->listeners().isListening(Port::Control));
        bob->greeter().greet(AliceAddress);
        QTRY_COMPARE_WITH_TIMEOUT(countWithStatus(alice, Downloads::Completed), 200 - whole, 120000);
        // The rows are those of the files that were not whole, named as before.
        const ReportModel &rows = alice->downloads().list();
        QCOMPARE(rows.count(), 200 - whole);
        for (int i = 0; i < rows.count(); ++i)
            QVERIFY2(album.contains(rows.rowAt(i)->caption), qPrintable(rows.rowAt(i)->caption));
        for (auto it = album.cbegin(); it != album.cend(); ++it)
            QVERIFY2(fileBytes(downloads + it.key()) == it.value(), qPrintable(it.key()));
        QStringList expected = albumFolders();
        expected << album.keys();
        expected.sort();
        QCOMPARE(entriesBelow(downloads), expected);
    }

    // A peer lists what it likes; whatever it is, nothing lands outside
    // the downloads folder: names that could lead out are not taken, and a
    // link in the downloads folder is never followed.
    void hostileListingsPlaceNothingOutside_data()
    {
        QTest::addColumn<QByteArray>("rootListing");
        QTest::addColumn<QByteArray>("subListing"); // for "\sub\"
        QTest::addColumn<QString>("link");          // made in the downloads folder, to the outside folder
        QTest::addColumn<QStringList>("inside");    // then found below the downloads folder
        const QString okPartial = DownloadNames::tempName(5, QString::fromLatin1(EveId), QStringLiteral("ok.txt"));
        QTest::newRow("dot dot") << QByteArray("<d>..\r\n<f>..<|>5\r\n<f>ok.txt<|>5\r\n") << QByteArray() << QString()
                                 << QStringList{"eve/", "eve/" + okPartial};
        QTest::newRow("absolute paths") << QByteArray("<d>/etc\r\n<f>/etc/passwd<|>5\r\n<f>/tmp/x<|>5\r\n<f>ok.txt<|>5\r\n")
                                        << QByteArray() << QString() << QStringList{"eve/", "eve/" + okPartial};
        QTest::newRow("drive letters")
            << QByteArray("<d>C:\\\r\n<f>C:\\evil.txt<|>5\r\n<f>ok.txt<|>5\r\n") << QByteArray() << QString()
            << QStringList{"eve/", "eve/" + okPartial};
        QTest::newRow("separators in names")
            << QByteArray("<d>a/b\r\n<d>..\\..\r\n<f>x/../../y<|>5\r\n<f>..\\..\\z<|>5\r\n<f>ok.txt<|>5\r\n")
            << QByteArray() << QString() << QStringList{"eve/", "eve/" + okPartial};
        QTest::newRow("a folder that is a link out")
            << QByteArray("<d>sub\r\n<f>ok.txt<|>5\r\n") << QByteArray("<f>planted.txt<|>5\r\n<d>deeper\r\n")
            << QStringLiteral("eve/sub") << QStringList{"eve/", "eve/" + okPartial, "eve/sub"};
        QTest::newRow("a partial file that is a link out")
            << QByteArray("<f>ok.txt<|>5\r\n") << QByteArray() << "eve/" + okPartial
            << QStringList{"eve/", "eve/" + okPartial};
        QTest::newRow("the user's folder a link out")
            << QByteArray("<f>ok.txt<|>5\r\n<d>sub\r\n") << QByteArray("<f>planted.txt<|>5\r\n") << QStringLiteral("eve")
            << QStringList{"eve"};
    }
    void hostileListingsPlaceNothingOutside()
    {
        QFETCH(QByteArray, rootListing);
        QFETCH(QByteArray, subListing);
        QFETCH(QString, link);
        QFETCH(QStringList, inside);
        FolderBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        const QString outside = bed.root() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        const QString downloads = alice->settings().downloads_folder;
        if (!link.isEmpty()) {
            QDir(downloads).mkpath(QFileInfo(link).path());
            // A folder link leads to the outside folder, a file link to a file there.
            const QString target = link.contains(QLatin1String("$$_")) ? outside + QStringLiteral("/target") : outside;
            QVERIFY(QFile::link(target, downloads + link));
        }
        FakeLister eve;
        eve.listings.insert("\\", listing(rootListing));
        if (!subListing.isEmpty())
            eve.listings.insert("\\sub\\", listing(subListing));
        QVERIFY(eve.listen(portNumber(Port::Listing, bed.portOffset())));
        // The user's whole folder, saved under the user's name.
        const FolderDownload *walk = downloadEvesFolder(bed, alice);
        QVERIFY(walk);
        QTRY_VERIFY(walk->state() != FolderDownload::State::Listing);
        // A user's folder that is a link has nothing saved in it at all.
        QCOMPARE(walk->state() == FolderDownload::State::Failed, link == QLatin1String("eve"));
        // Nobody serves the files: every row started ends.
        QTRY_VERIFY_WITH_TIMEOUT(countWithStatus(alice, Downloads::Queued) + countWithStatus(alice, Downloads::Connecting)
                                         + countWithStatus(alice, Downloads::Downloading)
                                     == 0,
                                 20000);

        QCOMPARE(entriesBelow(outside), QStringList());
        QCOMPARE(entriesBelow(downloads), inside);
        // The folder above the downloads folder holds what the copy made there itself.
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("../etc")));
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("../y")));
        QVERIFY(!QFileInfo::exists(downloads + QStringLiteral("../../y")));
    }

    // A listing that names a folder twice, and every folder's listing
    // naming one more below it: each folder is walked once, and the walk
    // stops at its depth, says so, and ends.
    void aLoopingListingEndsAtTheDepthBound()
    {
        FolderBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        FakeLister eve;
        eve.answer = [](const QByteArray &) { return listing("<d>a\r\n<d>a\r\n<f>x<|>1\r\n<f>x<|>1\r\n"); };
        QVERIFY(eve.listen(portNumber(Port::Listing, bed.portOffset())));
        const FolderDownload *walk = downloadEvesFolder(bed, alice);
        QVERIFY(walk);
        QTRY_COMPARE_WITH_TIMEOUT(int(walk->state()), int(FolderDownload::State::Done), 30000);
        // The root and MaxDepth folders below it, one file each.
        QCOMPARE(walk->foldersDone(), FolderDownload::MaxDepth + 1);
        QCOMPARE(walk->rows().size(), FolderDownload::MaxDepth + 1);
        QCOMPARE(eve.asked.size(), FolderDownload::MaxDepth + 1);
        QCOMPARE(QSet<QByteArray>(eve.asked.cbegin(), eve.asked.cend()).size(), eve.asked.size());
        QVERIFY(logged(alice, QStringLiteral("only %1 folders deep are taken").arg(FolderDownload::MaxDepth)));
        const QString deepest = QStringLiteral("eve/") + QStringLiteral("a/").repeated(FolderDownload::MaxDepth) + "x";
        QVERIFY(alice->downloads().list().findByCaption(deepest));
        QVERIFY(QFileInfo(alice->settings().downloads_folder + DownloadNames::folderOf(deepest)).isDir());
    }
};

QTEST_GUILESS_MAIN(TestFolderDownload)
#include "tst_folderdownload.moc"
