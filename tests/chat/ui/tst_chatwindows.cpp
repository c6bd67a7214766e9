#include "app/core/Node.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "chat/core/ChatCall.h"
#include "chat/core/ChatHost.h"
#include "chat/ui/ChatClientWindow.h"
#include "chat/ui/ChatHostWindow.h"
#include "chat/ui/ChatInput.h"
#include "chat/ui/ChatTranscript.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "net/ui/UsersPanel.h"
#include "testbed/Pictures.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {
const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
const QString Carol = QStringLiteral("127.0.1.4");

void type(ChatInput *input, const QString &text)
{
    QTest::keyClicks(input->editor(), text);
    QTest::keyClick(input->editor(), Qt::Key_Return, Qt::ControlModifier);
}

QStringList tabTexts(const QTabBar *tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}
} // namespace

class TestChatWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theHostWindowWithTwoCallers()
    {
        TestBed bed;
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *carol = bed.addNode(Carol, QStringLiteral("carol"));
        bob->goClick();
        bed.introduce(bob, alice);
        bed.introduce(bob, carol);
        carol->settings().save_chat = true;
        carol->firstShown();
        ImageList images;
        ChatHostWindow host(bob->chatHost(), images);
        QVERIFY(host.isHidden());

        auto *aliceCall = new ChatClientWindow(alice->context(), images, QStringLiteral("bob"), Bob);
        aliceCall->show();
        QCOMPARE(aliceCall->windowTitle(), QStringLiteral("Orvane - Chat ( bob )"));
        QTRY_COMPARE(tabTexts(host.tabs()), QStringList{QStringLiteral("alice")});
        QVERIFY(host.isVisible());
        QPointer<ChatClientWindow> carolCall = new ChatClientWindow(carol->context(), images, QStringLiteral("bob"), Bob);
        carolCall->show();
        QTRY_COMPARE(tabTexts(host.tabs()), (QStringList{QStringLiteral("alice"), QStringLiteral("carol")}));
        QCOMPARE(host.countText(), QStringLiteral(" 2 User(s)"));
        QCOMPARE(aliceCall->stateText(), QStringLiteral(" Connected To : bob"));

        // "Selected User" follows the active tab and reaches only its caller.
        host.tabs()->setCurrentIndex(1);
        QCOMPARE(host.selectedUser()->text(), QStringLiteral("carol"));
        QVERIFY(!host.input()->sendButton()->isEnabled());
        QTest::keyClicks(host.input()->editor(), QStringLiteral("hello carol"));
        QVERIFY(host.input()->sendButton()->isEnabled());
        QTest::keyClick(host.input()->editor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(host.input()->editor()->toPlainText().isEmpty());
        QVERIFY(!host.input()->sendButton()->isEnabled());
        QTRY_VERIFY(carolCall->transcript()->toPlainText().endsWith(QStringLiteral("bob :\nhello carol")));
        host.toAllUsers()->setChecked(true);
        type(host.input(), QStringLiteral("hi all"));
        QTRY_VERIFY(aliceCall->transcript()->toPlainText().endsWith(QStringLiteral("bob :\nhi all")));
        QVERIFY(!aliceCall->transcript()->toPlainText().contains(QStringLiteral("hello carol")));

        // A caller's markup stays text, in the host's transcript and in the caller's echo.
        const QString markup = QStringLiteral("<b>bold</b> <img src=x> <a href=\"file:///etc\">here</a>");
        type(aliceCall->input(), markup);
        QTRY_VERIFY(host.transcript()->toPlainText().endsWith(QStringLiteral("alice :\n") + markup));
        QVERIFY(!host.transcript()->toHtml().contains(QStringLiteral("<img")));
        QVERIFY(!host.transcript()->toHtml().contains(QStringLiteral("<a href")));
        QVERIFY(aliceCall->transcript()->toPlainText().endsWith(QStringLiteral("alice\n") + markup));
        type(host.input(), QStringLiteral("welcome both"));
        QTRY_VERIFY(aliceCall->transcript()->toPlainText().endsWith(QStringLiteral("welcome both")));
        keepPicture(&host, QStringLiteral("chat-host-two-tabs"));
        keepPicture(aliceCall, QStringLiteral("chat-client-conversation"));

        // Carol closes her window: her transcript goes to her Chat.txt, her tab goes.
        carolCall->close();
        QTRY_VERIFY(!carolCall);
        QTRY_COMPARE(tabTexts(host.tabs()), QStringList{QStringLiteral("alice")});
        QCOMPARE(host.countText(), QStringLiteral(" 1 Users"));
        QVERIFY(host.transcript()->toPlainText().endsWith(QStringLiteral("(carol) Disconnected !")));
        QFile chat(carol->config().chatPath());
        QVERIFY(chat.open(QIODevice::ReadOnly));
        QVERIFY(chat.readAll().contains("bob :\r\nhello carol\r\n"));

        // Closing only hides; the next line brings it back minimized.
        host.close();
        QVERIFY(host.isHidden());
        type(aliceCall->input(), QStringLiteral("still here?"));
        QTRY_VERIFY(host.isVisible());
        QVERIFY(host.isMinimized());
        QCOMPARE(tabTexts(host.tabs()), QStringList{QStringLiteral("alice")});
        delete aliceCall;
    }

    void aGreetingAgainKeepsOneTab()
    {
        TestBed bed;
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        bob->goClick();
        ImageList images;
        ChatHostWindow host(bob->chatHost(), images);
        RawPeer eve(Carol);
        QVERIFY(eve.connectTo(Bob, portNumber(Port::Chat, bed.portOffset())));
        eve.send("<ZAT><3F000000AA>");
        QTRY_COMPARE(host.tabs()->count(), 1);
        // A line that starts with the greeting tag is a greeting again: the
        // connection keeps its one tab, however often it greets.
        for (int i = 0; i < 30; ++i) {
            QSignalSpy greeted(&bob->chatHost(), &ChatHost::callerGreeted);
            eve.send("<ZAT>again");
            QVERIFY(greeted.wait(5000));
        }
        QCOMPARE(tabTexts(host.tabs()), QStringList{QStringLiteral("user")});
        eve.socket().disconnectFromHost();
        QTRY_COMPARE(host.tabs()->count(), 0);
        QVERIFY(host.transcript()->toPlainText().endsWith(QStringLiteral("(user) Disconnected !")));
    }

    // The window holds what its transcript holds: the oldest lines leave both.
    void theWindowLetsGoWhatItsTranscriptLetsGo()
    {
        TestBed bed;
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        bob->goClick();
        EventLog &log = bob->chatHost().transcript();
        log.setLimits({12, 1000});
        ImageList images;
        ChatHostWindow host(bob->chatHost(), images);
        RawPeer eve(Carol);
        QVERIFY(eve.connectTo(Bob, portNumber(Port::Chat, bed.portOffset())));
        for (int i = 0; i < 20; ++i) {
            QSignalSpy received(&bob->chatHost(), &ChatHost::lineReceived);
            eve.send("eve :\r\nline " + QByteArray::number(i));
            QVERIFY(received.wait(5000));
        }
        QVERIFY(log.lineCount() <= 12);
        QCOMPARE(host.transcript()->document()->blockCount(), log.lineCount());
        QCOMPARE(host.transcript()->toPlainText(), log.plainText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QVERIFY(host.transcript()->toPlainText().endsWith(QStringLiteral("\nline 19")));
    }

    void theUsersMenuCallsOnLineUsers()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        Node *zed = bed.addNode(Carol, QStringLiteral("zed"));
        ImageList images;
        MainWindow window(*alice, images);
        window.show();
        bed.introduce(alice, bob);
        bed.introduce(alice, zed, 2);
        auto *tree = window.findChild<QTreeView *>(QStringLiteral("users_tv"));
        const QModelIndex online = tree->model()->index(1, 0, tree->model()->index(0, 0));
        tree->expand(online);
        auto *panel = window.findChild<UsersPanel *>();
        auto chatItem = [&](int row, const QString &nick) -> QAction * {
            QMenu *menu = panel->pp_usersPopup(tree->visualRect(tree->model()->index(row, 0, online)).center());
            for (QAction *a : menu->actions())
                if (a->isVisible() && a->text() == QStringLiteral("Chat with [ ") + nick + QStringLiteral(" ]"))
                    return a;
            return nullptr;
        };
        // Zed only reaches us: there is no calling him.
        QAction *zedItem = chatItem(1, QStringLiteral("zed"));
        QVERIFY(zedItem && !zedItem->isEnabled());
        QAction *bobItem = chatItem(0, QStringLiteral("bob"));
        QVERIFY(bobItem && bobItem->isEnabled());
        bobItem->trigger();
        ChatClientWindow *call = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *c = qobject_cast<ChatClientWindow *>(w); c && c->isVisible())
                call = c;
        QVERIFY(call);
        QCOMPARE(call->windowTitle(), QStringLiteral("Orvane - Chat ( bob )"));
        QCOMPARE(call->call().nickname(), QStringLiteral("bob"));
    }
};

QTEST_MAIN(TestChatWindows)
#include "tst_chatwindows.moc"
