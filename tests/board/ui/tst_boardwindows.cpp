#include "app/core/Node.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ReportView.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/TranscriptView.h"
#include "board/core/BoardClient.h"
#include "board/core/BoardHost.h"
#include "board/core/BoardText.h"
#include "board/ui/BoardTab.h"
#include "board/ui/BoardWindow.h"
#include "net/core/Listeners.h"
#include "net/core/UsersTree.h"
#include "net/ui/UsersPanel.h"
#include "testbed/Pictures.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

QStringList tabTexts(QTabWidget *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// The users-menu item with `text` as the menu over `node` offers it.
QAction *usersMenuItem(MainWindow &window, const RecordTree::Node *node, const QString &text)
{
    UsersPanel *panel = window.usersPanel();
    QTreeView *tree = panel->tree();
    const QModelIndex index = tree->model()->index(node->row(), 0,
                                                   static_cast<RecordTree *>(tree->model())->indexOf(node->parent));
    tree->scrollTo(index);
    QMenu *menu = panel->pp_usersPopup(tree->visualRect(index).center());
    for (QAction *a : menu->actions())
        if (a->isVisible() && a->isEnabled() && a->text() == text)
            return a;
    return nullptr;
}

std::unique_ptr<RawPeer> joinAs(Node *host, int offset, const QByteArray &nick, const QByteArray &id)
{
    auto peer = std::make_unique<RawPeer>();
    if (!peer->connectTo(host->state().OwnAddress(), portNumber(Port::Board, offset)))
        return nullptr;
    peer->send(BoardText::joinRequest(nick, id));
    peer->readUntil(id + "</2>#");
    return peer;
}

} // namespace

class TestBoardWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theHostTabFollowsTheBoard()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        node->settings().board = true;
        node->settings().board_msg = QStringLiteral("Jazz <b>night</b>");
        ImageList images;
        MainWindow window(*node, images);
        SettingsWindow settings(*node, window.boardHooks(), &window);
        window.show();
        window.FormShow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTabWidget *tabs = window.tabs();
        QVERIFY(!tabTexts(tabs).contains(QStringLiteral("Local Board")));

        node->goClick();
        // As a successful Start asks with the board setting on.
        Q_EMIT node->boardStartRequested();
        QCOMPARE(tabTexts(tabs).constLast(), QStringLiteral("Local Board"));
        BoardTab *tab = window.boardTab();
        QCOMPARE(tab->title()->text(), QStringLiteral("Jazz <b>night</b>"));
        QCOMPARE(tab->title()->textFormat(), Qt::PlainText);

        auto ann = joinAs(node, bed.portOffset(), "ann", "3F000000A1");
        auto bob = joinAs(node, bed.portOffset(), "bob<img src=x>", "3F000000B2");
        QVERIFY(ann && bob);
        QCOMPARE(ann->readUntil("B2</2>#"), BoardText::joinRequest("bob<img src=x>", "3F000000B2"));
        const RecordTree::Node *group = node->users().localBoard();
        QCOMPARE(int(group->children.size()), 2);
        QCOMPARE(group->children.at(1)->text, QStringLiteral("bob<img src=x>"));

        // A line while another tab is in front: the tab flashes until shown.
        tabs->setCurrentIndex(0);
        bob->send("bob<img src=x> :\r\n<b>hello</b>");
        QCOMPARE(ann->readUntil("</b>"), QByteArray("bob<img src=x> :\r\n<b>hello</b>"));
        QVERIFY(tab->flashing());
        tabs->setCurrentWidget(tab);
        QVERIFY(!tab->flashing());

        QTest::keyClicks(tab->input(), QStringLiteral("welcome"));
        QTest::keyClick(tab->input(), Qt::Key_Return);
        QCOMPARE(ann->readUntil("welcome"), QByteArray("alice :\r\nwelcome"));
        QVERIFY(tab->input()->text().isEmpty());
        const QString shown = window.findChild<TranscriptView *>(QStringLiteral("mbo"))->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("bob<img src=x> :\n<b>hello</b>")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("] alice :\nwelcome")));
        keepPicture(&window, QStringLiteral("board-host"));

        // "Close local board" in the users menu stops it all.
        QAction *close = usersMenuItem(window, group, QStringLiteral("Close local board"));
        QVERIFY(close);
        close->trigger();
        QCOMPARE(ann->readUntilClosed(), QByteArray("alice, Closing session ..."));
        QVERIFY(!tabTexts(tabs).contains(QStringLiteral("Local Board")));
        QVERIFY(!node->users().localBoard());
        QVERIFY(!settings.findChild<QCheckBox *>(QStringLiteral("bord_on"))->isChecked());

        // "Save && Exit" with the box checked starts it again.
        node->state().setStarted(true);
        settings.findChild<QCheckBox *>(QStringLiteral("bord_on"))->setChecked(true);
        settings.findChild<QPushButton *>(QStringLiteral("oksav"))->click();
        QVERIFY(node->board().running());
        QCOMPARE(tabTexts(tabs).constLast(), QStringLiteral("Local Board"));
        QVERIFY(node->listeners().isListening(Port::Board));
        // ... and with the box cleared stops it, the file saying so.
        auto cy = joinAs(node, bed.portOffset(), "cy", "3F000000C3");
        QVERIFY(cy);
        settings.findChild<QCheckBox *>(QStringLiteral("bord_on"))->setChecked(false);
        settings.findChild<QPushButton *>(QStringLiteral("oksav"))->click();
        QCOMPARE(cy->readUntilClosed(), QByteArray("alice, Closing session ..."));
        QVERIFY(!node->board().running());
        QVERIFY(!tabTexts(tabs).contains(QStringLiteral("Local Board")));
        QFile ini(node->config().iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("\r\nboard=0\r\n"));
    }

    void aClientWindowShowsTheBoard()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        alice->settings().board_msg = QStringLiteral("Jazz <b>night</b>");
        alice->goClick();
        bob->goClick();
        alice->board().start_board();
        auto ann = joinAs(alice, bed.portOffset(), "ann<i>", "3F000000A1");
        QVERIFY(ann);

        ImageList images;
        auto *window = new BoardWindow(bob->context(), images, QStringLiteral("alice"), alice->state().OwnAddress(),
                                       alice->settings().machine_id);
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvane - User Board"));
        QCOMPARE(window->subject()->text(), QStringLiteral("----"));
        window->show();
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvane - alice's Board"));
        QTRY_COMPARE(window->subject()->text(), QStringLiteral("Jazz <b>night</b>"));
        QCOMPARE(window->subject()->textFormat(), Qt::PlainText);
        QTRY_COMPARE(window->statusPanel()->text(), QStringLiteral(" Connected To alice's Board"));
        QAbstractItemModel *list = window->members()->model();
        QTRY_COMPARE(list->rowCount(), 3);
        QCOMPARE(list->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Active users"));
        QCOMPARE(list->index(1, 0).data().toString(), QStringLiteral("ann<i>"));

        ann->send("ann<i> :\r\n<b>hi</b> bob");
        QTRY_VERIFY(window->transcript()->toPlainText().endsWith(QStringLiteral("ann<i> :\n<b>hi</b> bob")));
        QTest::keyClicks(window->input(), QStringLiteral("hello <u>ann</u>"));
        QTest::keyClick(window->input(), Qt::Key_Return);
        QVERIFY(window->input()->text().isEmpty());
        QCOMPARE(ann->readUntil("</u>"), QByteArray("<BRD><1>bob</1><2>") + bob->settings().machine_id.toLatin1()
                                              + "</2>#ann<i> :\r\n<b>hi</b> bobbob :\r\nhello <u>ann</u>");
        QTRY_VERIFY(window->transcript()->toPlainText().endsWith(QStringLiteral("bob :\nhello <u>ann</u>")));
        QCOMPARE(window->input()->maxLength(), 160);

        auto *transparent = window->findChild<QCheckBox *>(QStringLiteral("trrss"));
        transparent->setChecked(true);
        QCOMPARE(qRound(window->windowOpacity() * 255), 190);
        transparent->setChecked(false);
        QCOMPARE(window->windowOpacity(), 1.0);
        keepPicture(window, QStringLiteral("board-client"));

        // Closing the window leaves the board.
        QPointer<BoardWindow> guard(window);
        window->close();
        QTRY_VERIFY(!guard);
        QCOMPARE(ann->readUntil("</>"), "<OUT>" + bob->settings().machine_id.toLatin1() + "</>");
    }

    void enteringTheOwnBoardFromTheUsersMenu()
    {
        TestBed bed;
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        ImageList images;
        MainWindow window(*node, images);
        window.show();
        node->goClick();
        node->board().start_board();
        const RecordTree::Node *own = node->users().online()->children.front().get();
        QAction *enter = usersMenuItem(window, own, QStringLiteral("Enter : [ alice ] Board ..."));
        QVERIFY(enter);
        enter->trigger();
        BoardWindow *board = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<BoardWindow *>(w))
                board = b;
        QVERIFY(board);
        QTRY_COMPARE(board->members()->model()->rowCount(), 2);
        QCOMPARE(board->client().members().rowAt(0)->image, 40);
        QCOMPARE(board->client().members().rowAt(1)->image, 41);
        QCOMPARE(board->client().members().rowAt(1)->rec.OwnerId, node->settings().machine_id);
        QCOMPARE(node->users().localBoard()->children.front()->text, QStringLiteral("alice"));
        delete board;
    }
};

QTEST_MAIN(TestBoardWindows)
#include "tst_boardwindows.moc"
