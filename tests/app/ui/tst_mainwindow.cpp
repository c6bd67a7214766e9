#include "app/ui/ImageList.h"
#include "app/ui/LogPanel.h"
#include "app/ui/MainWindow.h"
#include "app/ui/WindowAlpha.h"
#include "net/core/Listeners.h"
#include "net/core/UsersTree.h"
#include "net/ui/UsersPanel.h"
#include "testbed/Pictures.h"
#include "testbed/TestBed.h"

#include <QMenu>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

QStringList menuTexts(QMenuBar *bar, const QString &title)
{
    for (QAction *a : bar->actions()) {
        if (a->text() != title)
            continue;
        QStringList texts;
        for (QAction *item : a->menu()->actions())
            if (!item->isSeparator())
                texts << item->text();
        return texts;
    }
    return {};
}

QAction *menuItem(QMenuBar *bar, const QString &title, const QString &item)
{
    for (QAction *a : bar->actions())
        if (a->text() == title)
            for (QAction *i : a->menu()->actions())
                if (i->text() == item)
                    return i;
    return nullptr;
}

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
        const QModelIndex online = tree->model()->index(1, 0, home);
        QCOMPARE(online.data().toString(), QStringLiteral("On line users"));
        QVERIFY(tree->isExpanded(online));
        // The nickname is shown exactly as typed, never as markup.
        QCOMPARE(tree->model()->index(0, 0, online).data().toString(), QStringLiteral("alice<b>"));
        tree->collapse(home);
        QVERIFY(tree->isExpanded(home));

        // The count under the tree follows users as they come and go, not only at the sweeps.
        auto *count = window.findChild<QLabel *>(QStringLiteral("st33"));
        QCOMPARE(count->text(), QStringLiteral("1 : Users On Line"));
        for (const QString &nick : {QStringLiteral("bob"), QStringLiteral("carol")})
            node->users().AddUserNode({QStringLiteral("127.0.1.9"), nick, QString(), 1, QStringLiteral("#"),
                                       QStringLiteral("3F0000") + nick.left(4).toUpper().leftJustified(4, QLatin1Char('0')),
                                       QString()});
        QCOMPARE(count->text(), QStringLiteral("3 : Users On Line"));
        node->users().model().remove(node->users().online()->children.back().get());
        QCOMPARE(count->text(), QStringLiteral("2 : Users On Line"));

        // The users menu over "Home" offers exactly two items.
        auto *panel = window.findChild<UsersPanel *>();
        QMenu *menu = panel->pp_usersPopup(tree->visualRect(home).center());
        QStringList shown;
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                shown << a->text();
        QCOMPARE(shown, (QStringList{"Settings ...", "Open My Downloads Folder"}));

        keepPicture(&window, QStringLiteral("mainwindow"));
    }

    void hideLogTogglesThePanelAndTheCaption()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"));
        ImageList images;
        MainWindow window(*node, images);
        window.show();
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
        node->settings().minimize = true;
        ImageList images;
        MainWindow window(*node, images);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.close();
        QVERIFY(window.isHidden());
        QVERIFY(!QFile::exists(node->config().iniPath()));
        window.Exit2Click();
        QVERIFY(QFile::exists(node->config().iniPath()));
    }

    void windowAlphaFollowsTheTransparentBox()
    {
        QWidget window;
        set_window_alpha(&window, 190);
        QCOMPARE(qRound(window.windowOpacity() * 255), 190);
        set_window_alpha(&window, 255);
        QCOMPARE(window.windowOpacity(), 1.0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
