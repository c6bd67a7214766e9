/*
 * Runs main windows on nodes made by a TestBed and checks what a user would see: captions, menus,
 * locks, sizes and columns. The helpers find menu items and rows by their text and read pixels or
 * widths from the views, so captions in the program and here must change together. Tests of the
 * window build a bed, an image list and the window in that order, so the window is destroyed
 * first. Results that arrive through the event loop or from another node are awaited with the QTRY
 * macros; the others are checked at once.
 */
#include "app/ui/ImageList.h"
#include "app/ui/LogPanel.h"
#include "app/ui/MainWindow.h"
#include "app/ui/WindowAlpha.h"
#include "app/ui/ReportView.h"
#include "net/core/Listeners.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "net/ui/UsersPanel.h"
#include "testbed/Files.h"
#include "testbed/Pictures.h"
#include "testbed/TestBed.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/TransferText.h"
#include "transfer/core/UploadService.h"

#include <QMenu>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

namespace {

// Titles are compared without their & marks, but item texts come back as they are, so a mark in an
// item would show up in the comparison. An unknown title gives an empty list.
QStringList menuTexts(QMenuBar *bar, const QString &title)
{
    for (QAction *a : bar->actions()) {
        // A menu's title carries its Alt key's mark.
        if (QString(a->text()).remove(QLatin1Char('&')) != title)
            continue;
        QStringList texts;
        for (QAction *item : a->menu()->actions())
            if (!item->isSeparator())
                texts << item->text();
        return texts;
    }
    return {};
}

// The title is matched without & marks, the item by its full present text, dots included. Gives
// null when either is not found.
QAction *menuItem(QMenuBar *bar, const QString &title, const QString &item)
{
    for (QAction *a : bar->actions())
        if (QString(a->text()).remove(QLatin1Char('&')) == title)
            for (QAction *i : a->menu()->actions())
                if (i->text() == item)
                    return i;
    return nullptr;
}

// The lock colours a row's picture shows, as counts of pixels: gold for a
// pinned key, red for a changed one. Rows are left unselected, so that no
// highlight tints them.
struct LockPixels {
    int gold = 0;
    int red = 0;
};

// Paints the first 22 pixels of the row into an image and sorts its strong colours by hue. The
// grab itself sends a paint event to the viewport, which matters while a PaintWatch is on it.
LockPixels lockPixels(QAbstractItemView *view, const QModelIndex &index)
{
    const QRect cell = view->visualRect(index);
    const QImage image = view->viewport()->grab(QRect(cell.left(), cell.top(), 22, cell.height())).toImage();
    LockPixels found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pale and dark pixels are passed over, which keeps background and text out of the
            // counts. The others go by hue: 50 is gold, 5 or 350 is red, and 30 is neither.
            if (c.hsvSaturationF() < 0.6 || c.valueF() < 0.6)
                continue;
            const int hue = c.hsvHue();
            found.gold += hue >= 38 && hue <= 56;
            found.red += hue < 12 || hue >= 345;
        }
    }
    return found;
}

// The index belongs to this viewer's own model and should be used before that tree changes.
QModelIndex userIndex(Node *viewer, const QString &identifier)
{
    return viewer->users().model().indexOf(viewer->users().FindUserNode(identifier));
}

// Whether a widget has been painted since it was last asked.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *widget)
    {
        widget->installEventFilter(this);
    }
    // Stays true once set, so another wait needs a new watch or a reset by the test.
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }
};

// Looks through the top-level rows by the text of column 0 and returns the first match, or an
// invalid index, so a test can poll it until a row turns up.
QModelIndex rowIndex(QTreeView *list, const QString &caption)
{
    const QAbstractItemModel *model = list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        if (model->index(i, 0).data().toString() == caption)
            return model->index(i, 0);
    return {};
}

// Whether a cell's text shows whole: the style keeps a margin on either side
// and cuts a text a fraction of a pixel too wide.
bool shownWhole(const QTreeView *view, const QModelIndex &index)
{
    // With a style margin of 2 the allowance is 3 on either side: a text 40.3 wide is rounded up
    // to 41 and needs a column of at least 47.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const qreal width = QFontMetricsF(view->font()).horizontalAdvance(index.data().toString());
    return std::ceil(width) <= view->visualRect(index).width() - 2 * margin;
}

// Rows are read in the model's present order, which is how the sorting check sees the effect of a
// header click.
QStringList captions(const QTreeView *view)
{
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts << view->model()->index(row, 0).data().toString();
    return texts;
}

// The locale a test asks for, until it ends.
struct LocaleFor {
    explicit LocaleFor(const QLocale &locale) { QLocale::setDefault(locale); }
    // Goes back to the system's locale, not to a default set earlier, so two of these should not
    // be nested.
    ~LocaleFor() { QLocale::setDefault(QLocale::system()); }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsWhatAUserExpectsBeforeAndAfterStart()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice<b>"));
        ImageList images;
        MainWindow window(*node, images);
        window.show();
        window.FormShow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), QStringLiteral("Orvane 0.99.02"));
        QStringList tabs;
        for (int i = 0; i < window.tabs()->count(); ++i)
            tabs << window.tabs()->tabText(i);
        QCOMPARE(tabs, (QStringList{"Search", "Downloads", "Uploads", "eXplorer"}));
        QCOMPARE(window.tabs()->tabText(window.tabs()->currentIndex()), QStringLiteral("eXplorer"));
        QVERIFY(window.logPanel()->toPlainText().startsWith(
            QStringLiteral("\n  Orvane 0.99.02  -  build 001\n  P2P File Sharing\n") + QString(51, QLatin1Char('-'))));

        QMenuBar *bar = window.menuBar();
        QCOMPARE(menuTexts(bar, "File"), (QStringList{"Start", "Save Log To File", "Open My Downloads Folder",
                                                      "Open saved Log ...", "Open saved Chat ...", "Exit"}));
        QCOMPARE(menuTexts(bar, "View"), (QStringList{"Hide Log", "Settings"}));
        QCOMPARE(menuTexts(bar, "Help").size(), 7);
        QVERIFY(!menuItem(bar, "File", "Save Log To File")->isEnabled());
        QVERIFY(!menuItem(bar, "File", "Open My Downloads Folder")->isEnabled());

        // Triggering the action runs the whole start path, so the button, the menu items, the
        // control listener, the status label and the log can be checked together.
        window.startAction()->trigger();
        QVERIFY(window.startButton()->isChecked());
        QVERIFY(!window.startAction()->isEnabled());
        QVERIFY(menuItem(bar, "File", "Save Log To File")->isEnabled());
        QVERIFY(node->listeners().isListening(Port::Control));
        auto *stu1 = window.findChild<QLabel *>(QStringLiteral("stu1"));
        QCOMPARE(stu1->text(), QStringLiteral("Initializing, please wait ..."));
        QVERIFY(window.logPanel()->toPlainText().endsWith(QStringLiteral("\n\nStarting ...")));

        auto *tree = window.findChild<QTreeView *>(QStringLiteral("users_tv"));
        const QModelIndex home = tree->model()->index(0, 0);
        QCOMPARE(home.data().toString(), QStringLiteral("Home"));
        // Row 1 under Home holds the users on line, and the node's own user is the first row
        // inside it.
        const QModelIndex online = tree->model()->index(1, 0, home);
        QCOMPARE(online.data().toString(), QStringLiteral("On line users"));
        QVERIFY(tree->isExpanded(online));
        // The nickname is shown exactly as typed, never as markup.
        QCOMPARE(tree->model()->index(0, 0, online).data().toString(), QStringLiteral("alice<b>"));
        // Home must not fold: it has to read as expanded right after the call.
        tree->collapse(home);
        QVERIFY(tree->isExpanded(home));

        // The count under the tree follows users as they come and go, not only at the sweeps.
        auto *count = window.findChild<QLabel *>(QStringLiteral("st33"));
        // The node's own user is counted, so the label starts at 1.
        QCOMPARE(count->text(), QStringLiteral("1 : Users On Line"));
        // The identifier is a fixed prefix and four characters of the nickname, padded with zeros:
        // bob gives 3F0000BOB0 and carol 3F0000CARO. The nicknames must differ in those four, or
        // the identifiers would be the same.
        for (const QString &nick : {QStringLiteral("bob"), QStringLiteral("carol")})
            node->users().AddUserNode({QStringLiteral("127.0.1.9"), nick, QString(), 1, QStringLiteral("#"),
                                       QStringLiteral("3F0000") + nick.left(4).toUpper().leftJustified(4, QLatin1Char('0')),
                                       QString()});
        QCOMPARE(count->text(), QStringLiteral("3 : Users On Line"));
        // The removal goes through the model's own remove(), and the label must read 2 in the next
        // statement, with no event loop run between.
        node->users().model().remove(node->users().online()->children.back().get());
        QCOMPARE(count->text(), QStringLiteral("2 : Users On Line"));

        // The users menu over "Home" offers exactly two items.
        auto *panel = window.findChild<UsersPanel *>();
        QMenu *menu = panel->pp_usersPopup(tree->visualRect(home).center());
        QStringList shown;
        // Hidden actions are skipped along with separators, as a menu can hold items that it does
        // not offer for this row.
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                shown << a->text();
        QCOMPARE(shown, (QStringList{"Settings ...", "Open My Downloads Folder"}));

        keepPicture(&window, QStringLiteral("mainwindow"));
    }

    // A user met securely wears a lock in the users tree and on its transfer
    // rows; one whose key changed wears a red open lock until its new key is
    // trusted from the users menu.
    void locksFollowEachUsersKey()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        ImageList images;
        // Made and shown before Start, as the program does: the handshakes of
        // the copies meeting must not wait on the window's thread.
        MainWindow window(*alice, images);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(bed.meet({alice, bob}));
        const QString bobId = bob->settings().machine_id;
        const QString eveId = QStringLiteral("3F0000E7E0");
        // Eve is put straight into the tree without meeting anyone, so she serves as the row that
        // must show no lock.
        alice->users().AddUserNode({QStringLiteral("127.0.1.6"), QStringLiteral("eve"), QString(), 1,
                                    QStringLiteral("#"), eveId, QString()});
        auto *tree = window.findChild<QTreeView *>(QStringLiteral("users_tv"));

        // A file each way: alice's download from bob, and bob's from alice, her upload.
        writeFile(bob->settings().shared_folder + QStringLiteral("down.bin"), QByteArray(1000, 'd'));
        writeFile(alice->settings().shared_folder + QStringLiteral("up.bin"), QByteArray(1000, 'u'));
        // With these two transfers bob stands on three rows of alice's window: his tree node, a
        // download from him and an upload to him.
        QVERIFY(alice->downloads().downloadUserFile(*alice->users().FindUserNode(bobId), QStringLiteral("down.bin"), 1000));
        QVERIFY(bob->downloads().downloadUserFile(*bob->users().FindUserNode(alice->settings().machine_id),
                                                  QStringLiteral("up.bin"), 1000));
        auto *downloads = window.findChild<ReportView *>(QStringLiteral("lv_dd"));
        auto *uploads = window.findChild<ReportView *>(QStringLiteral("lv_upload"));
        // The upload row depends on bob's request reaching alice, so it is awaited for up to 5
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(rowIndex(uploads, QStringLiteral("up.bin")).isValid(), 5000);
        QVERIFY(rowIndex(downloads, QStringLiteral("down.bin")).isValid());
        // Built anew on each call, since a QModelIndex kept across changes to its model may no
        // longer point at its row.
        const auto bobRows = [&] {
            return QList<std::pair<QTreeView *, QModelIndex>>{
                {tree, userIndex(alice, bobId)},
                {downloads, rowIndex(downloads, QStringLiteral("down.bin"))},
                {uploads, rowIndex(uploads, QStringLiteral("up.bin"))}};
        };
        // Each list is looked at on its own page.
        const auto look = [&](QTreeView *view, const QModelIndex &index) {
            // The tree is in view whichever tab is chosen. For the two transfer lists the direct
            // parent must be the tab page itself, as setCurrentWidget() accepts just the pages.
            if (view != tree)
                window.tabs()->setCurrentWidget(view->parentWidget());
            view->clearSelection();
            return lockPixels(view, index);
        };
        for (const auto &[view, index] : bobRows()) {
            const LockPixels seen = look(view, index);
            // Four gold pixels are enough for a lock, but a single red one fails the row, so a
            // picture showing both colours does not pass.
            QVERIFY2(seen.gold >= 4 && seen.red == 0, qPrintable(view->objectName()));
        }
        // Neither count can be negative, so a sum of zero means that both are zero.
        const LockPixels plain = lockPixels(tree, userIndex(alice, eveId));
        QCOMPARE(plain.gold + plain.red, 0);

        // Bob's address shows another key: the tree paints itself afresh.
        const QString other = QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH-IIII-JJJJ-KKKK-LLLL-MMMM");
        // Paints already queued are delivered first, so that the watch made next does not take one
        // of them for the answer to the key change.
        QCoreApplication::processEvents();
        PaintWatch treePaint(tree->viewport());
        // The call returns false for the strange key and, as a side effect, turns bob's locks red.
        QVERIFY(!alice->secure().admits(bobId, QStringLiteral("127.0.1.3"), other));
        // This wait must come before the looks below: their grabs paint the viewport too and would
        // set the flag themselves.
        QTRY_VERIFY(treePaint.painted);
        for (const auto &[view, index] : bobRows()) {
            const LockPixels seen = look(view, index);
            QVERIFY2(seen.red >= 4 && seen.gold == 0, qPrintable(view->objectName()));
        }

        // The users menu offers to trust it for bob alone.
        auto *panel = window.usersPanel();
        // Asks for the menu at the centre of the user's row on every call, because whether the
        // item is enabled depends on the row clicked.
        const auto trustItem = [&](const QString &identifier) -> QAction * {
            QMenu *menu = panel->pp_usersPopup(tree->visualRect(userIndex(alice, identifier)).center());
            for (QAction *a : menu->actions())
                if (a->text() == QStringLiteral("Trust new key"))
                    return a;
            return nullptr;
        };
        // For eve, who has no changed key, the item is there but greyed, not left out.
        QVERIFY(trustItem(eveId) && trustItem(eveId)->isVisible() && !trustItem(eveId)->isEnabled());
        // Bob's menu has to be the last one asked for before the trigger, so that the action
        // concerns him and not eve.
        QAction *trust = trustItem(bobId);
        QVERIFY(trust && trust->isVisible() && trust->isEnabled());
        trust->trigger();
        QCOMPARE(alice->secure().standing(bobId), SecureChannel::Standing::Secure);
        // Trusting replaces the pin as well as the standing: the key refused above is now the one
        // recorded.
        QCOMPARE(alice->secure().pinOf(bobId)->keyprint, other);
        // Asking for the menu may leave bob's row current, and a highlight would tint the pixels
        // counted next.
        tree->setCurrentIndex({});
        for (const auto &[view, index] : bobRows()) {
            const LockPixels seen = look(view, index);
            QVERIFY2(seen.gold >= 4 && seen.red == 0, qPrintable(view->objectName()));
        }
        // With the new key pinned there is nothing left to trust, so the item is greyed again.
        QVERIFY(!trustItem(bobId)->isEnabled());
        keepPicture(&window, QStringLiteral("mainwindow-locks"));
    }

    // Every list shows sizes as people read them, the exact count as the
    // tooltip, sorts them by number and shows its size, speed, percent,
    // priority and status texts uncut at the window's first size.
    void sizesReadWellInEveryList_data()
    {
        QTest::addColumn<QString>("list");
        // The cells after the size; "%1" stands for a fast transfer's speed.
        QTest::addColumn<QStringList>("after");
        // The explorer's rows get no cells beyond the size.
        QTest::newRow("explorer") << "lv" << QStringList{};
        QTest::newRow("search") << "lv_search" << QStringList{"bob"};
        // Downloads hold the percent as a bare number and uploads with its sign, so the two lists
        // of cells differ although their columns match.
        QTest::newRow("downloads") << "lv_dd"
                                   << QStringList{"%1", "", "100", "Highest", "bob", Downloads::Disconnected};
        QTest::newRow("uploads") << "lv_upload"
                                 << QStringList{"%1", "", "100%", "Highest", "bob", UploadService::Disconnected};
    }
    void sizesReadWellInEveryList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, after);
        // Grouped digits make the speed its widest.
        LocaleFor english(QLocale(QLocale::English, QLocale::UnitedStates));
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        ImageList images;
        MainWindow window(*node, images);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *view = window.findChild<ReportView *>(list);
        QVERIFY(view);
        // Climbs from the list to the ancestor that is a tab page, however deeply the list is
        // nested, as the tabs can be switched just by page.
        QWidget *page = view;
        while (page && window.tabs()->indexOf(page) < 0)
            page = page->parentWidget();
        window.tabs()->setCurrentWidget(page);

        // A gigabit line's speed.
        after.replaceInStrings(QStringLiteral("%1"), TransferText::speedCell(125'000'000));
        ReportModel &model = view->reportModel();
        for (const auto &[caption, size] : {std::pair{"small.txt", "900"}, {"big.iso", "5368709120"},
                                            {"folder", ""}, {"mid.jpg", "1200"}, {"wide.avi", "99949999"}})
            model.addRow(QString::fromLatin1(caption), 24, QStringList{QString::fromLatin1(size)} + after);

        // Row 1 is big.iso, as rows stand in the order added until a header is clicked, and column
        // 1 is the size. Units are decimal: 5368709120 divided by 10^9 is 5.37, shown as 5.4 GB,
        // where units of 1024 would give 5.0.
        const QModelIndex big = model.index(1, 1);
        QCOMPARE(big.data().toString(), QStringLiteral("5.4 GB"));
        // The role holds flags, so one bit is tested and a vertical flag may stand beside it.
        QVERIFY(big.data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
        QCOMPARE(model.rowAt(1)->cells.value(0), QStringLiteral("5368709120")); // the cell stays exact
        const QRect cell = view->visualRect(big);
        // The tooltip event is sent by hand, so the test need not move the pointer and wait. The
        // commas expected in the text come from the US English locale set above.
        QHelpEvent hover(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("5,368,709,120 bytes"));
        QToolTip::hideText();

        // One click on the size's header: largest first, as numbers.
        QHeaderView *head = view->header();
        // Ten pixels in from the section's left edge keeps the click off the border, where a press
        // would start a resize instead of a sort.
        QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                          QPoint(head->sectionViewportPosition(1) + 10, head->height() / 2));
        // Sorted as text, largest first, wide.avi and small.txt would lead, since 99949999 and 900
        // begin with a 9. The folder's empty size comes last.
        QCOMPARE(captions(view), (QStringList{"big.iso", "wide.avi", "mid.jpg", "small.txt", "folder"}));
        QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("900 B"));
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("1.2 kB"));

        // At the first size and at the smallest: the fixed columns keep their widths.
        for (const QSize size : {window.size(), window.minimumSize()}) {
            window.resize(size);
            // The new size may arrive late from the window system, so it is awaited before any
            // width is measured.
            QTRY_COMPARE(window.size(), size);
            // Column 0 is left out: the name is the column that gives way when room is short.
            for (int row = 0; row < model.rowCount(); ++row)
                for (int column = 1; column < model.columnCount(); ++column)
                    QVERIFY2(shownWhole(view, model.index(row, column)),
                             qPrintable(model.index(row, column).data().toString()));
            keepPicture(&window, QStringLiteral("sizes-%1-%2").arg(list).arg(size.width()));
        }

        // The name takes what a wider window gains: the columns fill the list.
        const int nameWidth = view->columnWidth(0);
        window.resize(window.width() + 500, window.height());
        // The header's length is the sum of its sections, so equality means neither a gap at the
        // right nor columns running past the edge.
        QTRY_COMPARE(view->header()->length(), view->viewport()->width());
        QVERIFY(view->columnWidth(0) > nameWidth + 100);
        // A vertical scroll bar coming takes its width from the name alone.
        for (int i = 0; i < 60; ++i)
            model.addRow(QStringLiteral("more%1.bin").arg(i), 24, QStringList{QStringLiteral("1")} + after);
        // The rows now number 65. The bar narrows the viewport, and the columns must settle on the
        // new width, hence both waits.
        QTRY_VERIFY(view->verticalScrollBar()->isVisible());
        QTRY_COMPARE(view->header()->length(), view->viewport()->width());
    }

    void hideLogTogglesThePanelAndTheCaption()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        ImageList images;
        MainWindow window(*node, images);
        // The window has to be shown, since a child of a hidden window reports itself as not
        // visible whatever its own state.
        window.show();
        // The pointer is kept because the caption changes: after the first trigger a search for
        // Hide Log would find nothing.
        QAction *toggle = menuItem(window.menuBar(), "View", "Hide Log");
        toggle->trigger();
        QCOMPARE(toggle->text(), QStringLiteral("Show Log"));
        QVERIFY(!window.logPanel()->isVisible());
        toggle->trigger();
        QCOMPARE(toggle->text(), QStringLiteral("Hide Log"));
        QVERIFY(window.logPanel()->isVisible());
    }

    void closingHidesInTheTrayWhenAskedAndExitEndsAnyway()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        // With this set, close() must hide the window instead of ending the program.
        node->settings().minimize = true;
        ImageList images;
        MainWindow window(*node, images);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.close();
        QVERIFY(window.isHidden());
        // The settings file is written on exit, so its absence shows that closing did not take
        // that path.
        QVERIFY(!QFile::exists(node->config().iniPath()));
        // Exit must go through although minimize is still set, and the file must exist as soon as
        // the call returns.
        window.Exit2Click();
        QVERIFY(QFile::exists(node->config().iniPath()));
    }

    void windowAlphaFollowsTheTransparentBox()
    {
        QWidget window;
        // Alpha runs from 0 to 255 and Qt's opacity from 0 to 1, so 190 becomes about 0.745.
        // Scaling back and rounding keeps fractions out of the comparison.
        set_window_alpha(&window, 190);
        QCOMPARE(qRound(window.windowOpacity() * 255), 190);
        set_window_alpha(&window, 255);
        QCOMPARE(window.windowOpacity(), 1.0);
    }
};

// The tests run in the order declared, under one QApplication. Shared state such as the default
// locale or an open tooltip outlives a test, so the one that changes it has to put it back.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
