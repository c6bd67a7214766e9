/*
 * These tests work a SearchTab as a user would, with keys, buttons and its popup menu, on top of a
 * node's Search. The first has a lone node and checks the fresh page, a refused keyword, a start
 * and a stop. The second lets three nodes meet and searches real shared files over loopback. The
 * third puts results in by hand, so that selecting, saving and clearing can be checked without any
 * network traffic.
 */
#include "app/ui/ImageList.h"
#include "app/ui/ReportView.h"
#include "share/core/Search.h"
#include "share/ui/SearchTab.h"
#include "testbed/Files.h"
#include "testbed/Pictures.h"
#include "testbed/TestBed.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

// Separators become "-", so one comparison covers both the texts and the grouping of a menu.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Finds a button by its object name. The name must exist, since callers use the pointer without a
// check.
QPushButton *button(const SearchTab &tab, const char *name)
{
    return tab.findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

class TestSearchTab : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Sizes are shown with the locale's decimal point.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void thePageAsTheUserFindsIt()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"));
        ImageList images;
        SearchTab tab(alice->search(), images);
        // The box starts with five extensions in alphabetical order, which matters for the
        // position checked further down.
        QComboBox *cm = tab.keywordBox();
        QStringList items;
        for (int i = 0; i < cm->count(); ++i)
            items << cm->itemText(i);
        QCOMPARE(items, (QStringList{"exe", "jpg", "mp3", "mpg", "zip"}));
        QCOMPARE(cm->maxVisibleItems(), 16);
        QCOMPARE(cm->toolTip(), QStringLiteral("Type a key-word or an extension..."));
        QVERIFY(button(tab, "sear")->isEnabled());
        QVERIFY(!button(tab, "stopo")->isEnabled());
        QVERIFY(!button(tab, "downlo")->isEnabled());
        QStringList headers;
        for (int i = 0; i < 3; ++i)
            headers << tab.list()->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"File Name", "Size", " User"}));
        QCOMPARE(tab.list()->columnWidth(1), 90);
        QCOMPARE(tab.list()->columnWidth(2), 100);
        QCOMPARE(actionTexts(tab.menu()),
                 (QStringList{"Download", "-", "Save list to file", "Clear list", "-", "Settings ..."}));

        // Enter in the box with a short keyword: the box says why, nothing starts.
        cm->setEditText(QStringLiteral("ab"));
        // Return goes to the line edit here and Enter to the box itself below, so both keys and
        // both receivers are covered.
        QTest::keyClick(cm->lineEdit(), Qt::Key_Return);
        // The message replaces the typed text, so the next keyword has to be set anew.
        QCOMPARE(cm->currentText(), QStringLiteral("Min = 3 Chars"));
        QVERIFY(button(tab, "sear")->isEnabled());

        // A keyword long enough starts the search (nobody is on line here).
        cm->setEditText(QStringLiteral("ogg"));
        QTest::keyClick(cm, Qt::Key_Enter);
        // The two buttons swap state while a search runs, and swap back when it is stopped.
        QVERIFY(!button(tab, "sear")->isEnabled());
        QVERIFY(button(tab, "stopo")->isEnabled());
        QCOMPARE(tab.panel(0)->text(), QStringLiteral("-"));
        QCOMPARE(tab.panel(1)->text(), QStringLiteral("-"));
        QCOMPARE(tab.panel(2)->text(), QStringLiteral("Sending request ... < ogg >"));
        // The list becomes exe, jpg, mp3, mpg, ogg, zip, which puts the new keyword at index 4.
        QCOMPARE(cm->findText(QStringLiteral("ogg")), 4); // sorted into the list
        QCOMPARE(cm->currentText(), QStringLiteral("ogg"));
        button(tab, "stopo")->click();
        QCOMPARE(tab.panel(2)->text(), QStringLiteral("Aborted."));
        QVERIFY(button(tab, "sear")->isEnabled());
        QVERIFY(!button(tab, "stopo")->isEnabled());
    }

    void resultsFromTwoUsersShowWhoHasEach()
    {
        TestBed bed(0.1);
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        Node *carol = bed.addNode(QStringLiteral("127.0.0.2"), QStringLiteral("carol"));
        QVERIFY(QDir(bob->settings().shared_folder).mkpath(QStringLiteral("albums/live")));
        // The file name is joined on directly, so shared_folder has to end in a separator. The
        // nested folder is there to show that a result carries its path below the shared folder.
        writeFile(bob->settings().shared_folder + QStringLiteral("albums/live/Night Song.mp3"), 4321);
        writeFile(bob->settings().shared_folder + QStringLiteral("song list.txt"), 12);
        writeFile(carol->settings().shared_folder + QStringLiteral("SONGS.zip"), 65536);
        // The nodes must know each other before the search, or alice would have nobody to ask.
        QVERIFY(bed.meet({alice, bob, carol}));

        ImageList images;
        SearchTab tab(alice->search(), images);
        tab.resize(640, 300);
        tab.show();
        // Matches whatever the case and wherever it stands in the name: "Night Song.mp3", "song
        // list.txt" and "SONGS.zip".
        tab.keywordBox()->setEditText(QStringLiteral("song"));
        QTest::keyClick(tab.keywordBox(), Qt::Key_Enter);
        QTRY_COMPARE(tab.list()->model()->rowCount(), 3);
        QStringList shown;
        for (int r = 0; r < 3; ++r) {
            const QAbstractItemModel *m = tab.list()->model();
            shown << m->index(r, 0).data().toString() + QLatin1Char('|') + m->index(r, 1).data().toString()
                    + QLatin1Char('|') + m->index(r, 2).data().toString();
        }
        // Two peers answer on their own, so the order of arrival is not fixed. Sorting goes by
        // character code, which puts "S" before "a" and "a" before "s".
        shown.sort();
        // Paths show backslashes although the folder was made with slashes. Sizes step by 1000:
        // 65536 bytes give "65.5 kB" and 4321 give "4.3 kB".
        QCOMPARE(shown, (QStringList{"SONGS.zip|65.5 kB|carol", "albums\\live\\Night Song.mp3|4.3 kB|bob",
                                     "song list.txt|12 B|bob"}));
        QCOMPARE(tab.panel(0)->text(), QStringLiteral("3 Results"));
        // All three rows can be there before the search itself is over, so its end is waited for
        // separately.
        QTRY_COMPARE(tab.panel(2)->text(), QStringLiteral("Search End ."));
        keepPicture(&tab, QStringLiteral("search-tab"));
    }

    void selectionMenuAndSavedList()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"));
        ImageList images;
        SearchTab tab(alice->search(), images);
        Search &search = alice->search();
        // The popup method brings the menu up to date, so it runs before each look at an action's
        // state. Entry 0 is "Download", 2 "Save list to file" and 3 "Clear list"; the separators
        // count too.
        tab.pp_srchPopup();
        QVERIFY(!tab.menu()->actions().at(0)->isEnabled());
        QVERIFY(!tab.menu()->actions().at(2)->isEnabled());
        // Peer text is shown as it came, tags and all.
        search.AddSearchResult("<b>bold</b>.mp3", "12", QStringLiteral("<i>dave</i>"), "3F0000DA7E",
                               QStringLiteral("127.0.0.3"));
        search.AddSearchResult("b.mp3", "5", QStringLiteral("dave"), "3F0000DA7E", QStringLiteral("127.0.0.3"));
        QCOMPARE(tab.list()->model()->index(0, 0).data().toString(), QStringLiteral("<b>bold</b>.mp3"));
        QCOMPARE(tab.list()->model()->index(0, 2).data().toString(), QStringLiteral("<i>dave</i>"));

        tab.pp_srchPopup();
        // Saving needs only rows in the list, downloading needs a selected one.
        QVERIFY(!tab.menu()->actions().at(0)->isEnabled());
        QVERIFY(tab.menu()->actions().at(2)->isEnabled());
        // Only the second row is selected. The download button follows the selection at once,
        // without the popup.
        tab.list()->selectionModel()->select(tab.list()->model()->index(1, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(button(tab, "downlo")->isEnabled());
        tab.pp_srchPopup();
        QVERIFY(tab.menu()->actions().at(0)->isEnabled());

        const QString file = bed.root() + QStringLiteral("/results.txt");
        // The function supplies the path when the list is saved, so the test runs without anyone
        // choosing a file. It holds its own copy of the path.
        tab.setSaveTarget([file] { return file; });
        tab.menu()->actions().at(2)->trigger();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Three empty lines come first, then "- " and the file name for each row. Sizes and users
        // are left out, and both rows are written although just one is selected.
        QCOMPARE(saved.readAll(), QByteArray("\r\n\r\n\r\n- <b>bold</b>.mp3\r\n- b.mp3\r\n"));

        tab.menu()->actions().at(3)->trigger(); // "Clear list"
        QCOMPARE(tab.list()->model()->rowCount(), 0);
        // Clearing takes the selection away with the rows, so the button goes off again.
        QVERIFY(!button(tab, "downlo")->isEnabled());
    }
};

QTEST_MAIN(TestSearchTab)
#include "tst_searchtab.moc"
