// The program on a present-day desktop: typing in the chat, the masked
// password, Reply, the guide offline, dialogs above their window, every
// control named and reachable by keyboard, transcripts readable on light and
// dark palettes, and a window that fits a 1366x768 screen and keeps its place.
#include "app/core/Node.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/DialogPrompts.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/ImageList.h"
#include "app/ui/LogPanel.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QuickStartDialog.h"
#include "app/ui/ReadableColour.h"
#include "app/ui/ReportView.h"
#include "app/ui/SettingsWindow.h"
#include "board/core/BoardClient.h"
#include "board/core/BoardHost.h"
#include "board/ui/BoardTab.h"
#include "board/ui/BoardTranscript.h"
#include "board/ui/BoardWindow.h"
#include "chat/core/ChatCall.h"
#include "chat/core/ChatHost.h"
#include "chat/core/ExpressMessages.h"
#include "chat/ui/ChatClientWindow.h"
#include "chat/ui/ChatHostWindow.h"
#include "chat/ui/ChatInput.h"
#include "chat/ui/ChatTranscript.h"
#include "chat/ui/ExpressMessageWindow.h"
#include "chat/ui/LinkLabel.h"
#include "chat/ui/MessageWindows.h"
#include "chat/ui/UserInfoWindow.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "testbed/Files.h"
#include "testbed/Pictures.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTime>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// Two loopback addresses let both sides use the same port number on one machine.
const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");

// Texts are compared as written, mnemonic included, so the Help menu is found as "&Help" and not
// as "Help". The menu bar entry that matches must have a menu. Gives null when no item matches.
QAction *menuItem(QMenuBar *bar, const QString &title, const QString &item)
{
    for (QAction *a : bar->actions())
        if (a->text() == title)
            for (QAction *i : a->menu()->actions())
                if (i->text() == item)
                    return i;
    return nullptr;
}

// Runs `look` on the next modal dialog once it is open, then closes it.
void whenModal(const std::function<void(QWidget *)> &look)
{
    // A modal dialog blocks the code that opens it in an event loop of its own. So whenModal() has
    // to be called before that code, and the timer then fires inside the nested loop. `look` is
    // copied, but what it captures by reference must live until the dialog has closed.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The dialog may not exist or be shown yet; the next tick, 10 ms later, tries again.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before `look` runs, because `look` may itself process events, as the folder
        // chooser test does while it waits for exposure. Another tick would then run it a second
        // time.
        poll->stop();
        look(dialog);
        // Rejecting counts as Cancel, so the blocked caller returns without an answer: askSecret()
        // gives false and the folder chooser picks nothing.
        dialog->reject();
        poll->deleteLater();
    });
    poll->start();
}

// Controls a user works with; the parts of a composite control (a combo
// box's line edit, a spin box's, a list's header) go with their whole.
bool isControl(QWidget *w)
{
    // The walk starts at the parent, so a combo box itself still counts and only the widgets
    // inside it are dropped.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QComboBox *>(p) || qobject_cast<QAbstractSpinBox *>(p) || qobject_cast<QTabBar *>(p))
            return false;
    // A header is a QAbstractItemView as well, so without this test the last condition would
    // accept it.
    if (qobject_cast<QHeaderView *>(w))
        return false;
    if (auto *tabs = qobject_cast<QTabBar *>(w); tabs && tabs->count() == 0)
        return false; // nothing to choose yet
    // A link counts as a control only while it has a target to open.
    if (auto *link = qobject_cast<LinkLabel *>(w))
        return !link->target().isEmpty();
    return qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractItemView *>(w)
        || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTabBar *>(w)
        || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
}

// Class, object name and window make a fault easy to find. The same control always gives the same
// text, which lets the caller remove repeated faults.
QString describe(QWidget *w)
{
    return QStringLiteral("%1 \"%2\" in %3")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), w->window()->objectName());
}

// What a screen reader and the Tab key find wanting in the window's shown
// controls: one line per control without a name or out of the tab order.
QStringList keyboardAndNames(QWidget *window)
{
    QStringList faults;
    QList<QWidget *> chain;
    // The focus chain is a ring through the window's widgets, so the walk is complete when it
    // comes back to the window itself.
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        chain << w;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Widgets on a tab page that is not in front are not visible and are skipped here. A
        // caller has to bring each page to the front and call again.
        if (!w->isVisible() || !w->isEnabled() || !isControl(w))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("no name: ") + describe(w);
        // Being in the chain is not enough, since it also holds widgets that refuse focus; the
        // policy has to include Tab as well.
        if (!(w->focusPolicy() & Qt::TabFocus) || !chain.contains(w))
            faults << QStringLiteral("not reached by Tab: ") + describe(w);
    }
    return faults;
}

// The dark palette of the Fusion style, as a dark desktop theme gives it.
QPalette darkPalette()
{
    QPalette p;
    // Base has to differ from white: the transcript test takes that as the sign that the new
    // palette has reached a view.
    const QColor window(53, 53, 53), base(42, 42, 42), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 60));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    return p;
}

// The least contrast of any text in the view against its background.
double leastContrast(QTextEdit *view)
{
    const QColor background = view->palette().color(QPalette::Base);
    // 21 is the highest ratio on the WCAG contrast scale, black on white, so real text can only
    // lower it. A view without text returns 21 and would pass any threshold.
    double least = 21;
    // Colour belongs to a fragment, a run of text with one format, so a block can hold several.
    // Blank fragments are left out because their colour shows nowhere.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid() && !it.fragment().text().trimmed().isEmpty())
                least = std::min(least, ReadableColour::contrast(it.fragment().charFormat().foreground().color(),
                                                                 background));
    return least;
}

void writeEveryColour(EventLog &log)
{
    // The texts are indexed by the value of LogColour, so their order and number must match the
    // enum from Lime, which has to be 0, to Maroon. A colour added in between needs a text here,
    // or the loop reads past the end of the array.
    const char *const kinds[] = {"lime: bob On Line.",  "silver: bob Off-Line.", "white: Starting ...",
                                 "info: Password : [Ok]", "beige: eXploring : \\", "aqua: Board subject",
                                 "black: board text",   "green: Connected To : bob", "blue: a line received",
                                 "navy: bob :",         "olive: Connecting ...", "red: Disconnected !",
                                 "ochre: user is away", "maroon: Logged Off"};
    for (int c = int(LogColour::Lime); c <= int(LogColour::Maroon); ++c)
        log.log_line(QLatin1String(kinds[c]), LogColour(c), false);
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // The palette belongs to the application. Without this reset, the dark one set by the
        // transcript test would stay for the rows and tests that follow.
        qApp->setPalette(QApplication::style()->standardPalette());
    }

    // Enter sends, Shift+Enter breaks the line, Ctrl+Enter still sends: the
    // bytes the peer gets show it.
    void enterSendsAChatLine()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        RawListener bob;
        // The listener must hold Bob's chat port before the window exists, since the window calls
        // that address by itself.
        QVERIFY(bob.listenOn(Bob, portNumber(Port::Chat, bed.portOffset())));
        ImageList images;
        ChatClientWindow window(alice->context(), images, QStringLiteral("bob"), Bob);
        window.show();
        std::unique_ptr<RawPeer> peer = bob.next();
        QVERIFY(peer);
        const QByteArray greeting = "<ZAT><" + alice->settings().machine_id.toLatin1() + ">";
        // Reading exactly the greeting leaves the stream at the first chat line, so the comparison
        // below can be for the whole of what follows.
        QCOMPARE(peer->readExactly(greeting.size()), greeting);

        QPlainTextEdit *editor = window.input()->editor();
        QTest::keyClicks(editor, QStringLiteral("hello"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Equality, and not just a search, shows that the name line comes once and that nothing
        // else was sent before the text.
        QCOMPARE(peer->readUntil("hello"), QByteArray("alice :\r\nhello"));
        QVERIFY(editor->toPlainText().isEmpty());

        QTest::keyClicks(editor, QStringLiteral("one"));
        QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(editor, QStringLiteral("two"));
        // The break stays in the editor and the first line is still there, so Shift+Enter has sent
        // nothing.
        QCOMPARE(editor->toPlainText(), QStringLiteral("one\ntwo"));
        // Key_Enter with the keypad modifier is the other Enter key; Key_Return above was the main
        // one.
        QTest::keyClick(editor, Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier);
        const QByteArray lines = peer->readUntil("two");
        // Only both ends are compared, which leaves open the bytes that part the two lines on the
        // wire.
        QVERIFY2(lines.startsWith("alice :\r\none") && lines.endsWith("two"), lines.constData());
        QVERIFY(editor->toPlainText().isEmpty());
        QVERIFY(window.transcript()->toPlainText().endsWith(QStringLiteral("alice\none\ntwo")));
    }

    // The private folder's password never shows: in the settings window and
    // in the question the explorer asks.
    void passwordsAreTypedMasked()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        RecordTree::Node *bobNode = bed.introduce(alice, bob);
        ScriptedPrompts &scripted = bed.prompts(alice);
        alice->explorer().privaAAClick(bobNode);
        // The scripted prompts record title and text joined by "|" instead of opening a dialog.
        // This half shows that the explorer asks for a secret; the next half shows that the real
        // dialog masks one.
        QCOMPARE(scripted.secretsAsked,
                 QStringList{QStringLiteral(" Private access |Password to eXplore [bob ] private folder")});

        QWidget owner;
        owner.show();
        DialogPrompts prompts(&owner);
        // Starts as Normal, so the check after the dialog fails if the lambda never ran.
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QString typedShows;
        whenModal([&](QWidget *dialog) {
            auto *input = qobject_cast<QInputDialog *>(dialog);
            // A failed QVERIFY leaves only the lambda; the test is marked as failed, and
            // whenModal() still closes the dialog.
            QVERIFY(input);
            echo = input->textEchoMode();
            auto *edit = input->findChild<QLineEdit *>();
            QTest::keyClicks(edit, QStringLiteral("Secret77"));
            // displayText() is what the field draws, while text() would return the password
            // itself.
            typedShows = edit->displayText();
        });
        // Blocks until whenModal() has rejected the dialog, which is why the answer has to be
        // false.
        QVERIFY(!prompts.askSecret(QStringLiteral(" Private access "), QStringLiteral("Password")));
        QCOMPARE(echo, QLineEdit::Password);
        QVERIFY(!typedShows.contains(QStringLiteral("Secret77")));

        auto settings = std::make_unique<SettingsWindow>(*alice, SettingsWindow::BoardHooks{});
        QCOMPARE(settings->findChild<QLineEdit *>(QStringLiteral("psw"))->echoMode(), QLineEdit::Password);
    }

    // "Reply" on a message asks for the answer to its sender, who gets it.
    void replyAnswersTheSender()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        QVERIFY(bed.meet({alice, bob}));
        ImageList images;
        QWidget owner;
        MessageWindows windows(alice->context(), alice->expressMessages(), alice->linkHost(), images, &owner);
        // A spy records only what is emitted after it was made, so it has to exist before Bob
        // sends.
        QSignalSpy opened(&windows, &MessageWindows::windowOpened);
        // The id is taken from Bob's own user tree, because Bob is the one who sends; Alice's
        // machine id is the key that finds her there.
        const quint64 aliceInBob = bob->users().FindUserNode(alice->settings().machine_id)->id;
        QVERIFY(bob->expressMessages().sendText(aliceInBob, QStringLiteral("are you there?")));
        QTRY_COMPARE(opened.size(), 1);
        // QPointer becomes null if the window is deleted elsewhere, and the delete at the end of
        // the test then does nothing.
        QPointer<ExpressMessageWindow> window = qobject_cast<ExpressMessageWindow *>(opened.at(0).at(0).value<QWidget *>());
        QVERIFY(window);
        QCOMPARE(window->body(), QStringLiteral("are you there?"));
        keepPicture(window, QStringLiteral("express-reply"));

        ScriptedPrompts &scripted = bed.prompts(alice);
        // The answer has to be queued before the click, since the prompt asks for it while the
        // click is handled.
        scripted.textAnswers << QStringLiteral("yes, here");
        QSignalSpy arrived(&bob->expressMessages(), &ExpressMessages::expressMessageArrived);
        window->replyButton()->click();
        QCOMPARE(scripted.questionsSeen.constLast(), QStringLiteral(" Express-Message |Send message to : bob"));
        QTRY_COMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(0).toString(), QStringLiteral("alice"));
        QCOMPARE(arrived.at(0).at(1).toString(), QStringLiteral("yes, here"));
        delete window;
    }

    // "Help ..." opens the guide shipped inside the program, with no network
    // and no browser; the questions open at their heading.
    void theGuideOpensOffline()
    {
        TestBed bed;
        Node *node = bed.addNode(Alice, QStringLiteral("alice"));
        ImageList images;
        MainWindow window(*node, images);
        window.show();
        QAction *help = menuItem(window.menuBar(), QStringLiteral("&Help"), QStringLiteral("Help ..."));
        QVERIFY(help);
        help->trigger();
        HelpWindow *guide = window.helpWindow();
        QVERIFY(guide && guide->isVisible());
        QCOMPARE(guide->windowTitle(), QStringLiteral("Orvane - Help"));
        QTextBrowser *text = guide->browser();
        QCOMPARE(text->source().scheme(), QStringLiteral("qrc"));
        QVERIFY(text->toPlainText().startsWith(QStringLiteral("Orvane user guide")));
        QVERIFY(text->toPlainText().contains(QStringLiteral("Shift+Enter starts a new line")));
        // The guide starts at its top, so a scroll value above 0 later can only come from the jump
        // to the questions.
        QCOMPARE(text->verticalScrollBar()->value(), 0);
        keepPicture(guide, QStringLiteral("help"));

        menuItem(window.menuBar(), QStringLiteral("&Help"), QStringLiteral("Frequency Asked Questions ..."))->trigger();
        QTRY_VERIFY(text->verticalScrollBar()->value() > 0);
    }

    // A folder chooser of the settings window opens above it: parented to it,
    // and so kept above it by the window manager, though it stays on top.
    void theFolderChooserOpensAboveTheSettingsWindow()
    {
        TestBed bed;
        Node *node = bed.addNode(Alice, QStringLiteral("alice"));
        ImageList images;
        MainWindow window(*node, images);
        window.show();
        SettingsWindow settings(*node, window.boardHooks(), &window);
        settings.show();
        settings.activateWindow();
        QTRY_VERIFY(settings.isActiveWindow());
        // Filled in while the chooser is open, because the dialog can no longer be asked once the
        // click has returned.
        QWidget *parent = nullptr;
        QWindow *transientFor = nullptr;
        QString title;
        whenModal([&](QWidget *dialog) {
            QVERIFY(qobject_cast<QFileDialog *>(dialog));
            // The whole screen, as the window manager stacked it, for a person to look at.
            const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
            // The picture is taken only when a folder is named and a real display is used; the
            // offscreen platform has no window manager whose stacking could be seen.
            if (!folder.isEmpty() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
                QVERIFY(QTest::qWaitForWindowExposed(dialog));
                QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/chooser-screen.png"));
            }
            parent = dialog->parentWidget();
            transientFor = dialog->windowHandle()->transientParent();
            title = dialog->windowTitle();
        });
        // Returns only after the chooser has been closed, so the three variables are filled by the
        // time they are compared.
        settings.findChild<QPushButton *>(QStringLiteral("b"))->click();
        QCOMPARE(parent, &settings);
        QCOMPARE(transientFor, settings.windowHandle());
        QCOMPARE(title, QStringLiteral("Please, select a folder to share"));

        // The About box sits on its window, wherever that is, and closes with
        // its own button.
        settings.hide();
        window.move(20, 10);
        AboutDialog about(images, QString(), &window);
        about.show();
        // The frame is only known reliably once the window is on screen, so the centres are
        // compared after that. manhattanLength() adds both distances: 10 across and 25 down make
        // 35, within the 40 allowed.
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Within the height of a title bar: a window manager frames the one and not the other.
        QVERIFY2((about.frameGeometry().center() - window.frameGeometry().center()).manhattanLength() <= 40,
                 qPrintable(QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                                .arg(about.x()).arg(about.y()).arg(about.width()).arg(about.height())
                                .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));
        QPushButton *close = about.findChild<QPushButton *>(QStringLiteral("close"));
        QVERIFY(close && close->isVisible());
        close->click();
        QVERIFY(about.isHidden());
    }

    // Every window a user meets: each shown control has a name a screen
    // reader says and is reached with Tab.
    void everyControlIsNamedAndReachable()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        alice->goClick();
        bed.introduce(alice, bob);
        ImageList images;
        MainWindow main(*alice, images);
        main.boardTab()->show_board_tab(QStringLiteral("subject"));
        SettingsWindow settings(*alice, main.boardHooks(), &main);
        ChatHostWindow host(alice->chatHost(), images);
        ChatClientWindow call(alice->context(), images, QStringLiteral("bob"), Bob);
        BoardWindow board(alice->context(), images, QStringLiteral("bob"), Bob, bob->settings().machine_id);
        ExpressMessageWindow express(images, QStringLiteral("bob"), QStringLiteral("hi"), QTime(9, 5));
        UserInfoWindow info(alice->context(), QStringLiteral("bob"), QString(), QString(), &main);
        // isControl() passes over links without a target, so a card left empty could hide an
        // unnamed link from the check.
        info.fill_info_window(InfoCard::read("#%#Bob$1Wales$2en$3bob@example.org$4https://example.org/$5kites$6", 4));
        AboutDialog about(images, QStringLiteral("AAAA-BBBB"), &main);
        QuickStartDialog quick(&main);
        HelpWindow help(&main);
        // Every kind of line in every transcript, as the pictures show them.
        for (EventLog *log : std::initializer_list<EventLog *>{&alice->log(), &alice->chatHost().transcript(), &alice->board().transcript(),
                              &call.call().transcript(), &board.client().transcript()})
            writeEveryColour(*log);

        QStringList faults;
        // Pictures of each window, in the theme the run has, light or dark.
        const QString shade = qApp->palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("-dark")
                                                                                      : QStringLiteral("-light");
        // `faults` is captured by reference and grows with each window. If a window is not exposed
        // in time, the lambda returns before its controls are checked, with the test already
        // failed.
        const auto look = [&](QWidget *window) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            faults << keyboardAndNames(window);
            keepPicture(window, window->objectName() + shade);
        };
        look(&main);
        // Only the controls of the page in front are visible to keyboardAndNames(), so every page
        // is made current and checked in turn.
        for (int i = 0; i < main.tabs()->count(); ++i) {
            main.tabs()->setCurrentIndex(i);
            faults << keyboardAndNames(&main);
        }
        auto *pages = settings.findChild<QTabWidget *>();
        look(&settings);
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            faults << keyboardAndNames(&settings);
            keepPicture(&settings, QStringLiteral("TF7-%1%2").arg(i).arg(shade));
        }
        for (QWidget *window : std::initializer_list<QWidget *>{&host, &call, &board, &express, &info, &about, &quick,
                                                                 &help})
            look(window);
        // Controls outside the tab pages are met again with each page, so one fault can be listed
        // several times.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every transcript keeps each colour's hue and reads on a light and on
    // a dark palette; a theme changed while the window is open re-colours
    // what is already shown.
    void transcriptsReadOnLightAndDark_data()
    {
        QTest::addColumn<int>("view");
        QTest::newRow("log panel") << 0;
        QTest::newRow("chat") << 1;
        QTest::newRow("board") << 2;
    }
    void transcriptsReadOnLightAndDark()
    {
        QFETCH(int, view);
        EventLog log;
        writeEveryColour(log);
        // Declared after the log, so the view is destroyed before the log it shows. The board
        // transcript is made without a parent, which leaves this pointer its only owner.
        std::unique_ptr<TranscriptView> shown;
        if (view == 0)
            shown = std::make_unique<LogPanel>(log);
        else if (view == 1)
            shown = std::make_unique<ChatTranscript>(log, Qt::black, QStringLiteral("Save"));
        else
            shown.reset(makeBoardTranscript(log, nullptr));
        shown->show();
        // 4.5 is the least contrast WCAG asks for normal text at level AA.
        QVERIFY(leastContrast(shown.get()) >= 4.5);
        qApp->setPalette(darkPalette());
        // The change may reach the view through later events, so this waits until its Base is no
        // longer white. The log panel, view 0, is exempt and passes at once.
        QTRY_VERIFY(shown->palette().color(QPalette::Base) != Qt::white || view == 0);
        QVERIFY2(leastContrast(shown.get()) >= 4.5, qPrintable(QString::number(leastContrast(shown.get()))));
        // This line is added under the dark palette, while the earlier ones had to be coloured
        // again; both ways must end in readable text.
        log.log_line(QStringLiteral("a navy line"), LogColour::Navy, false);
        QVERIFY(leastContrast(shown.get()) >= 4.5);
        // A navy line stays blue.
        QTextBlock last = shown->document()->lastBlock();
        const QColor navy = last.begin().fragment().charFormat().foreground().color();
        // A colour may be lightened to read on a dark ground but must keep its hue. In a grey all
        // three parts are equal, so it would fail here.
        QVERIFY(navy.blue() > navy.red() && navy.blue() > navy.green());
    }

    // The first window shows every list's columns whole on a 1366x768
    // screen; the next start finds it where and as large as it was left.
    void theWindowFitsAndKeepsItsPlace()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen->availableGeometry().width() < 1366)
            QSKIP("needs a screen of 1366x768 (the test sets up the offscreen one so)");
        TestBed bed;
        Node *node = bed.addNode(Alice, QStringLiteral("alice"));
        ImageList images;
        auto window = std::make_unique<MainWindow>(*node, images);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(screen->availableGeometry().contains(window->frameGeometry()));
        QVERIFY(!window->isMaximized());
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvane 0.99.02"));
        for (const char *name : {"lv_search", "lv_dd", "lv_upload"}) {
            auto *list = window->findChild<ReportView *>(QLatin1String(name));
            // indexOf() knows only the pages themselves, so the walk climbs from the list until it
            // meets one. Each list named above must therefore lie inside a tab page.
            QWidget *page = list;
            while (window->tabs()->indexOf(page) < 0)
                page = page->parentWidget();
            window->tabs()->setCurrentWidget(page);
            // The header's length is the sum of its column widths, so when it fits the viewport no
            // column needs scrolling. The check is repeated because the layout may settle after
            // the page is shown.
            QTRY_VERIFY2(list->header()->length() <= list->viewport()->width(), name);
        }
        keepPicture(window.get(), QStringLiteral("mainwindow-first"));

        // Ends at 60 + 1000 = 1060 across and 50 + 620 = 670 down, inside 1366x768, so nothing has
        // to move or shrink it.
        window->setGeometry(QRect(60, 50, 1000, 620));
        QTRY_COMPARE(window->geometry(), QRect(60, 50, 1000, 620));
        window->Exit2Click();
        QFile ini(node->config().iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The line ends on both sides make this match a whole line: x, y, width and height of the
        // geometry, without the window frame.
        QVERIFY(ini.readAll().contains("\r\nwindow=60,50,1000,620\r\n"));
        // The first window has to be gone before the next one opens on the same node, as it would
        // be after a restart.
        window.reset();

        MainWindow again(*node, images);
        again.show();
        QTRY_COMPARE(again.geometry(), QRect(60, 50, 1000, 620));

        // The settings window shows each tab's title whole.
        SettingsWindow settings(*node, again.boardHooks(), &again);
        settings.show();
        QTabBar *titles = settings.findChild<QTabWidget *>()->tabBar();
        // Each tab must be as wide as its full title in the tab bar's font plus 8 pixels; a
        // narrower one would cut the title short.
        for (int i = 0; i < titles->count(); ++i)
            QVERIFY(titles->tabRect(i).width()
                    >= titles->fontMetrics().horizontalAdvance(titles->tabText(i)) + 8);
    }
};

// A screen of 1366x768, the smallest laptops', unless a display is there.
int main(int argc, char *argv[])
{
    // Made before the application, and so deleted after it, which keeps the screen description in
    // place for as long as Qt may read it.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    // Only the plain value is replaced. A real display, or an offscreen setting with options of
    // its own, stays as the caller gave it.
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        // QApplication reads this variable while it is constructed, so it has to be set before.
        // That is why the test has its own main().
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    }
    QApplication app(argc, argv);
    TestDesktop test;
    // The number of failed tests becomes the exit code, so 0 means that none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
