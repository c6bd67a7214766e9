/*
 * These tests show an ExplorerTab in a real window and let it fetch folder listings over loopback
 * sockets. World joins the parts: a node whose Explorer sends the requests, a ListingPeer that
 * answers in the name of bob, and a tab widget holding the page. A test explores bob by a call, a
 * mouse event or a drop, waits for the rows to arrive, and then checks the tree, the list, the
 * menus and the signals. Listings come through the event loop, so the first check after a request
 * has to poll.
 */
#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/ui/ExplorerTab.h"
#include "testbed/TestBed.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeView>

namespace {

const QString BobAddress = QStringLiteral("127.0.1.3");
// Three folders and four files, one entry a line: "<d>" before a folder name, "<f>" before a file
// name, "<|>" between name and size in bytes, and "<tzzend>" after the last. The "<ix>" value is
// the same one World gives to bob's user node.
const QByteArray BobListing = "<ix>3F0000BEEF</ix>\r\n<d>Documents\r\n<d>Music\r\n<d>Photos 2023\r\n"
                              "<f>holiday.jpg<|>2345678\r\n<f>notes.txt<|>1024\r\n<f>readme.md<|>512\r\n"
                              "<f>setup.exe<|>48211968\r\n<tzzend>";

// A listing service that answers each request by its path and keeps the
// requests it got.
class ListingPeer : public QObject
{
public:
    ListingPeer(const QString &address, quint16 port)
    {
        // A constructor cannot fail a test, so the outcome is kept for a test to check.
        listening = server.listen(QHostAddress(address), port);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several pending sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray request = socket->readAll();
                    requests << request;
                    // The 5 is the length of "<XPL>". From "<XPL>\Photos 2023\</XPL>" this cuts
                    // out "\Photos 2023\", backslashes included, which must match a key in answers
                    // exactly.
                    const qsizetype from = request.indexOf("<XPL>") + 5;
                    const QByteArray path = request.mid(from, request.indexOf("</XPL>") - from);
                    // A path without a prepared answer gets "<NFO>", so the asking side still
                    // receives a reply.
                    socket->write(answers.value(path, "<NFO>"));
                });
            }
        });
    }
    bool listening = false;
    QTcpServer server;
    QHash<QByteArray, QByteArray> answers;
    QByteArrayList requests;
};

// Reads the top level of the model only, in the order the view shows it. For the tree that means
// "eXplorer" alone, however many users and folders lie below it.
QStringList columnTexts(const QTreeView *view, int column)
{
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts << view->model()->index(row, column).data().toString();
    return texts;
}

} // namespace

class TestExplorerTab : public QObject
{
    Q_OBJECT

    struct World {
        World()
            : bed(0.1)
            , alice(bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice")))
            , peer(BobAddress, portNumber(Port::Listing, bed.portOffset()))
            , tab(new ExplorerTab(alice->explorer(), images))
        {
            // Bob is only an entry in alice's users tree; no second node runs. His address and the
            // shifted listing port lead to the ListingPeer, so both must agree with what the peer
            // listens on.
            bob = alice->users().AddUserNode({BobAddress, QStringLiteral("bob"), QString(), 1, QStringLiteral("#"),
                                              QStringLiteral("3F0000BEEF"), QString()});
            peer.answers.insert("\\", BobListing);
            peer.answers.insert("\\Photos 2023\\", "<ix>3F0000BEEF</ix>\r\n<f>beach.jpg<|>881234\r\n<tzzend>");
            // The first page added becomes the current one. With "Search" in front, a test can
            // tell that exploring a user brings the "eXplorer" page forward.
            tabs.addTab(new QWidget, QStringLiteral("Search"));
            tabs.addTab(tab, images.icon(22), QStringLiteral("eXplorer"));
            tabs.resize(760, 420);
            tabs.show();
        }
        Explorer &explorer() { return alice->explorer(); }
        // Looks a row up by its text, since row numbers change with sorting. Gives an invalid
        // index when no row has the caption.
        QModelIndex rowWithCaption(const QString &caption) const
        {
            const QAbstractItemModel *m = tab->lv()->model();
            for (int row = 0; row < m->rowCount(); ++row)
                if (m->index(row, 0).data().toString() == caption)
                    return m->index(row, 0);
            return {};
        }

        // The order of these members matters. The tab is built from alice's explorer and from
        // images, so bed, alice and images come before it. On the way out tabs goes first and
        // takes the page it owns with it, while images and the bed still exist.
        TestBed bed;
        Node *alice;
        ListingPeer peer;
        ImageList images;
        QTabWidget tabs;
        ExplorerTab *tab;
        RecordTree::Node *bob = nullptr;
    };

private Q_SLOTS:
    // Sizes are shown with the locale's decimal point.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void showsARemoteFolderLikeAFileBrowser()
    {
        World w;
        QVERIFY(w.peer.listening);
        QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
        ExplorerTab *tab = w.tab;
        QCOMPARE(tab->stxp()->text(), QStringLiteral(" eXplorer."));
        QCOMPARE(columnTexts(tab->tv(), 0), QStringList{"eXplorer"});
        QHeaderView *head = tab->lv()->header();
        QCOMPARE(head->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File/Folder Name"));
        QCOMPARE(head->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("  Size"));
        QCOMPARE(head->sectionSize(1), 90);
        QVERIFY(head->sectionSize(0) >= 160);

        // The page comes forward at once, before the listing has arrived; only the checks on its
        // content need to poll.
        w.explorer().exploreAAClick(w.bob);
        QCOMPARE(w.tabs.currentWidget(), tab); // brought to the front
        // The count covers the four "<f>" entries and leaves out the three folders.
        QTRY_COMPARE(tab->stxp()->text(), QStringLiteral(" [ bob ] sharing : 4 files  in : \\"));
        QCOMPARE(columnTexts(tab->lv(), 0), (QStringList{"Documents", "Music", "Photos 2023", "holiday.jpg", "notes.txt",
                                                          "readme.md", "setup.exe"}));
        // Units step by 1000, not 1024: 2345678 bytes give "2.3 MB" and 1024 give "1.0 kB", while
        // 512 stays in bytes. Folders show no size.
        QCOMPARE(columnTexts(tab->lv(), 1), (QStringList{"", "", "", "2.3 MB", "1.0 kB", "512 B", "48.2 MB"}));
        // The mask drops the vertical flags that may be set along with the horizontal ones.
        QCOMPARE(tab->lv()->model()->index(4, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
        // Exploring also moves the tree's current node to bob and opens the node above him, so
        // that he can be seen.
        const QModelIndex root = tab->tv()->currentIndex();
        QCOMPARE(root.data().toString(), QStringLiteral("bob"));
        QCOMPARE(root.data(RecordTree::ImageRole).toInt(), 23);
        QVERIFY(tab->tv()->isExpanded(root.parent()));
        tab->tv()->expand(root);
        tab->lv()->setCurrentIndex(w.rowWithCaption(QStringLiteral("notes.txt")));
        // The picture is for a person to look at and is compared with nothing, but the test fails
        // if it cannot be written.
        QVERIFY(tab->grab().save(QStringLiteral("/tmp/explorer.png")));
    }

    void aDoubleClickedFolderRowOpensThatFolderAfterSorting()
    {
        World w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
        ExplorerTab *tab = w.tab;
        w.explorer().exploreAAClick(w.bob);
        QTRY_COMPARE(tab->lv()->model()->rowCount(), 7);

        // "  Size", clicked once: sizes as numbers, descending; folders go last.
        QHeaderView *head = tab->lv()->header();
        // Ten pixels inside the second section, clear of the border where a press would resize the
        // column instead of sorting.
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                          QPoint(head->sectionViewportPosition(1) + 10, head->height() / 2));
        // Sorted as text in descending order, "512 B" would come first; as numbers it is the last
        // of the four files.
        QCOMPARE(columnTexts(tab->lv(), 1).mid(0, 4), (QStringList{"48.2 MB", "2.3 MB", "1.0 kB", "512 B"}));
        // Looked up after sorting, when the folder no longer sits at its old row. A row number
        // carried over from the unsorted list would open something else.
        const QModelIndex photos = w.rowWithCaption(QStringLiteral("Photos 2023"));
        const QPoint at = tab->lv()->visualRect(photos).center();
        // A double click: a press and release, then the double click.
        QTest::mouseClick(tab->lv()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tab->lv()->viewport(), Qt::LeftButton, {}, at);

        QCOMPARE(tab->tv()->currentIndex().data().toString(), QStringLiteral("Photos 2023"));
        QCOMPARE(tab->tv()->currentIndex().data(RecordTree::SelectedImageRole).toInt(), 22);
        QVERIFY(tab->tv()->isExpanded(tab->tv()->currentIndex().parent()));
        QTRY_COMPARE(columnTexts(tab->lv(), 0), QStringList{"beach.jpg"});
        // The first 12 bytes of the request are skipped, so only the path part is compared. It
        // ends in a backslash, as the prepared answer's key does.
        QCOMPARE(w.peer.requests.constLast().mid(12), QByteArray("<XPL>\\Photos 2023\\</XPL>"));
    }

    void theMenusSayWhatTheyWillDo()
    {
        World w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
        ExplorerTab *tab = w.tab;
        w.explorer().exploreAAClick(w.bob);
        QTRY_COMPARE(tab->lv()->model()->rowCount(), 7);

        // The list's command follows the row under the cursor.
        tab->lv()->setCurrentIndex(w.rowWithCaption(QStringLiteral("setup.exe")));
        // The popup method sets the commands up for the current row, so it is called again after
        // each change of row and before any command is read or triggered.
        tab->pp_xp_list_vPopup();
        // The same QAction serves files and folders, so the pointer stays good while its text
        // changes from "Download" to "eXplore".
        QAction *command = tab->listMenu()->actions().constFirst();
        QCOMPARE(command->text(), QStringLiteral("Download"));
        QVERIFY(command->isEnabled());
        QVERIFY(!command->icon().isNull());
        QAction *folderCommand = tab->listMenu()->actions().at(1);
        QVERIFY(!folderCommand->isVisible());
        tab->lv()->setCurrentIndex(w.rowWithCaption(QStringLiteral("Music")));
        tab->pp_xp_list_vPopup();
        QCOMPARE(command->text(), QStringLiteral("eXplore"));
        // A folder row can be downloaded whole.
        QCOMPARE(folderCommand->text(), QStringLiteral("Download folder"));
        QVERIFY(folderCommand->isVisible());
        QSignalSpy folders(&w.explorer(), &Explorer::folderDownloadRequested);
        folderCommand->trigger();
        QCOMPARE(folders.count(), 1);
        // The signal carries a node id, which leads back to the folder through the explorer's
        // tree.
        QCOMPARE(w.explorer().tree().find(folders.at(0).at(0).toULongLong())->text, QStringLiteral("Music"));
        QSignalSpy files(&w.explorer(), &Explorer::fileRowActivated);
        tab->lv()->setCurrentIndex(w.rowWithCaption(QStringLiteral("notes.txt")));
        tab->pp_xp_list_vPopup();
        command->trigger();
        QCOMPARE(files.count(), 1);

        // On "eXplorer" itself the tree menu offers nothing.
        const QModelIndex top = tab->tv()->model()->index(0, 0);
        // Moving to the top node empties the list as well, which is checked below.
        tab->tv()->setCurrentIndex(top);
        tab->pp_tvPopup();
        const QList<QAction *> items = tab->treeMenu()->actions();
        QVERIFY(!items.at(0)->isEnabled() && !items.at(1)->isEnabled() && !items.at(3)->isEnabled());
        QCOMPARE(tab->lv()->model()->rowCount(), 0);

        // A right click selects the node under it and opens the menu for it.
        const QModelIndex music = tab->tv()->model()->index(1, 0, tab->tv()->model()->index(0, 0, top));
        QCOMPARE(music.data().toString(), QStringLiteral("Music"));
        // A node under a closed parent has an empty visualRect, so the branch must be open before
        // the click position is taken.
        tab->tv()->expand(music.parent());
        const QPoint at = tab->tv()->visualRect(music).center();
        // The event goes to the viewport, so its position is in viewport coordinates; the global
        // one is worked out from the same point.
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, tab->tv()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tab->tv()->viewport(), &rightClick);
        QCOMPARE(tab->tv()->currentIndex(), music);
        QTRY_VERIFY(tab->treeMenu()->isVisible());
        QVERIFY(items.at(0)->isEnabled());
        QCOMPARE(items.at(0)->text(), QStringLiteral("Update"));
        QCOMPARE(items.at(1)->text(), QStringLiteral("Delete [ bob ] folder"));
        QCOMPARE(items.at(3)->text(), QStringLiteral("Download folder"));
        QVERIFY(items.at(3)->isEnabled());
        tab->treeMenu()->hide();
        items.at(3)->trigger();
        // The spy has been counting since the list's command was triggered, so this is the second
        // signal.
        QCOMPARE(folders.count(), 2);
        QCOMPARE(folders.at(1).at(0).toULongLong(), music.data(RecordTree::NodeIdRole).toULongLong());

        // Delete takes the user's whole folder; "eXplorer" never closes.
        items.at(1)->trigger();
        QCOMPARE(columnTexts(tab->tv(), 0), QStringList{"eXplorer"});
        QCOMPARE(tab->tv()->model()->rowCount(top), 0);
        QCOMPARE(tab->lv()->model()->rowCount(), 0);
        // The collapse is asked for directly, and the node still reports itself as expanded
        // afterwards.
        tab->tv()->collapse(top);
        QVERIFY(tab->tv()->isExpanded(top));
    }

    void aUserDraggedFromTheUsersTreeIsExplored()
    {
        World w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
        RecordTree &usersModel = w.alice->users().model();
        QTreeView users;
        users.setModel(&usersModel);
        // Both views share one model and differ in object name, so the name decides which of them
        // may be a drag source.
        users.setObjectName(QStringLiteral("users_tv"));
        QTreeView stranger;
        stranger.setModel(&usersModel);
        stranger.setObjectName(QStringLiteral("other_tv"));
        // Builds what a drag of the node would carry: its id as decimal text under the tree's own
        // type. The caller owns the result.
        auto dragOf = [](const RecordTree::Node *node) {
            auto *data = new QMimeData;
            data->setData(QString::fromLatin1(RecordTree::NodeMimeType), QByteArray::number(node->id));
            return data;
        };
        std::unique_ptr<QMimeData> bob(dragOf(w.bob));
        std::unique_ptr<QMimeData> group(dragOf(w.alice->users().online()));

        // No real drag takes place; the two handlers are called directly. Here the data is right
        // but the view is wrong, next the view is right but the node is a group and not a user.
        QVERIFY(!w.tab->acceptsDrag(&stranger, bob.get()));
        QVERIFY(!w.tab->acceptsDrag(&users, group.get()));
        QVERIFY(!w.tab->tvDragDrop(&users, group.get()));
        // Without the node in the drag, the users tree's selection counts.
        users.setCurrentIndex(usersModel.indexOf(w.bob));
        // With no data at all, the current row of the users tree stands in for the dragged node.
        QVERIFY(w.tab->acceptsDrag(&users, nullptr));
        QVERIFY(w.tab->acceptsDrag(&users, bob.get()));
        // Unreachable users can be dropped too.
        usersModel.setImage(w.bob, 2);
        // An accepted drop does the same as exploring by a click: the page comes forward and bob's
        // seven entries arrive.
        QVERIFY(w.tab->tvDragDrop(&users, bob.get()));
        QCOMPARE(w.tabs.currentWidget(), w.tab);
        QTRY_COMPARE(w.tab->lv()->model()->rowCount(), 7);
        QCOMPARE(w.tab->tv()->currentIndex().data().toString(), QStringLiteral("bob"));
    }
};

QTEST_MAIN(TestExplorerTab)
#include "tst_explorertab.moc"
