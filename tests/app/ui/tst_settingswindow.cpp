/*
 * Drives the settings window of a real Node through its widgets and checks what ends up in the
 * settings, in the profile's ini file and in the running node. A Copy holds one node with a
 * temporary profile: ini text is written first, the node reads it, and makeWindow then builds the
 * window on that node. Tests find controls by object name, type and click as a user would, and
 * read the file back with a small parser. Messages and folder picks go to scripted prompts, and
 * board actions are recorded by hooks, so no dialog opens and no board starts.
 */
#include "app/core/Node.h"
#include "app/core/UserPrompts.h"
#include "app/ui/SettingsWindow.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "testbed/ScriptedPrompts.h"
#include "transfer/core/RateLimiter.h"
#include "transfer/core/UploadService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One running copy with its own profile folder, as the program makes it.
struct Copy {
    // The order of these members matters, since they are destroyed from the last to the first: the
    // window goes before the node it was given, the node before the prompts it points to, and the
    // folder last, when nothing uses its files. The hooks write to boardCalls, so that too must
    // outlive the window.
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<Node> node;
    QStringList boardCalls;
    std::unique_ptr<SettingsWindow> window;

    // The text must be on disk before the node is created, because the node takes its settings
    // from there. Without text no file is written and the copy behaves like a fresh profile.
    explicit Copy(const QByteArray &iniText = {})
    {
        if (!iniText.isEmpty()) {
            QFile file(dir.filePath(QStringLiteral("orvane.ini")));
            if (file.open(QIODevice::WriteOnly))
                file.write(iniText);
        }
        NodeConfig config;
        config.profileDir = dir.path();
        node = std::make_unique<Node>(config);
        // Set before create(), so the scripted answers are in place from the start.
        node->setPrompts(&prompts);
        node->create();
    }

    // Kept apart from the constructor so that a test can change settings or list users before the
    // window exists. A second call builds a new window from the node's current settings and then
    // drops the old one.
    void makeWindow()
    {
        SettingsWindow::BoardHooks hooks;
        // The hooks only note their names, in the order of the calls; a started board with the
        // subject "Chess night" reads "tab:Chess night", "start".
        hooks.start_board = [this] { boardCalls << QStringLiteral("start"); };
        hooks.stop_board = [this] { boardCalls << QStringLiteral("stop"); };
        hooks.show_board_tab = [this](const QString &subject) { boardCalls << QStringLiteral("tab:") + subject; };
        window = std::make_unique<SettingsWindow>(*node, hooks);
    }

    // Looks a control up by object name and widget type together; a name that exists with another
    // type is not found either.
    template<typename T>
    T *control(const char *name) const
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        // Ends the whole run with the name in the message, as a null pointer would crash at some
        // later line without telling which control it was.
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

    // Sends key events instead of calling setText, so limits and signals of the box act as they do
    // for a user. The selected old text is replaced by the first key; an empty text sends no key
    // and leaves the old one standing.
    void type(const char *box, const QString &text) const
    {
        auto *edit = control<QLineEdit>(box);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // A disabled button ignores click(), so the checks that follow would then fail.
    void click(const char *button) const { control<QPushButton>(button)->click(); }

    // The user_config values as the file on disk holds them.
    QHash<QString, QString> iniValues() const
    {
        QHash<QString, QString> values;
        QFile file(dir.filePath(QStringLiteral("orvane.ini")));
        // No file yet gives an empty result, which looks the same as a file without the section.
        if (!file.open(QIODevice::ReadOnly))
            return values;
        bool inSection = false;
        // Parsed by hand, so the check does not depend on the program's own reader. Lines end in
        // CRLF: the split takes the line feed and the remove takes the carriage return.
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString text = QString::fromLocal8Bit(line).remove(QLatin1Char('\r'));
            if (text.startsWith(QLatin1Char('['))) {
                // Any other section header switches collecting off again, so equal keys elsewhere
                // do not mix in.
                inSection = text == QLatin1String("[user_config]");
                continue;
            }
            // Splits at the first equals sign, so a value may hold further ones: "a=b=c" gives key
            // "a" and value "b=c". Lines without a sign, or with an empty key, are skipped. If a
            // key comes twice, the later value wins.
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            if (inSection && eq > 0)
                values.insert(text.left(eq), text.mid(eq + 1));
        }
        return values;
    }

    // The own entry, first under "On line users", as Start adds it.
    void addOnlineUser(const QString &nick, int status)
    {
        node->users().AddUserNode({QStringLiteral("127.0.0.%1").arg(node->users().online()->children.size() + 2),
                                   nick, QString(), status, QStringLiteral("old subject"),
                                   QStringLiteral("3F%1").arg(node->users().online()->children.size(), 8, 10,
                                                              QLatin1Char('0')),
                                   QStringLiteral("old message")});
    }
};

// Longer than the 120 characters its box shows, so a save that simply wrote the box back would
// lose the last 30.
const QString LongMessage = QString(150, QLatin1Char('m'));

// One profile with a value for each control the first test checks. Markup, a comma and a zero
// limit are in it on purpose for the checks: they must come back from a save exactly as written.
QByteArray fullIni()
{
    return QByteArray("[user_config]\r\n"
                      "nick_name=Mallory\r\n"
                      "shared_folder=/srv/share/\r\n"
                      "downloads_folder=/srv/share/@_Downloads/\r\n"
                      "name=Mallory Jones\r\n"
                      "country=Wales\r\n"
                      "lang=Welsh, English\r\n"
                      "e_mail=mallory@example.org\r\n"
                      "h_page=http://example.org/<b>home</b>\r\n"
                      "interests=maps\r\n"
                      "uzer_mess=")
        + LongMessage.toLatin1()
        + "\r\n"
          "minimize=1\r\n"
          "save_log=1\r\n"
          "save_chat=0\r\n"
          "fw__access=1\r\n"
          "private=/srv/private/\r\n"
          "passw=Secret77\r\n"
          "fav=3F0000ABCD\r\n"
          "board_msg=Chess night\r\n"
          "max_bbc=17\r\n"
          "max_up=7\r\n"
          "board=1\r\n"
          "brlog=1\r\n"
          "acc1=0\r\n"
          "acc2=1\r\n"
          "encryption=off\r\n"
          "ask_router=0\r\n"
          "download_limit=300\r\n"
          "upload_limit=64\r\n"
          "downloads_at_once=0\r\n";
}

} // namespace

// Every test builds its own Copy, so neither files nor settings carry over. A slot ending in _data
// supplies the rows for the test of the same name.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filledOnceAndSavedBackUnchanged();
    void saveValidatesAfterStoring_data();
    void saveValidatesAfterStoring();
    void cancelKeepsTypedTextUntilSaved();
    void sharedFolderPickFillsDownloadsBox();
    void foldersChosenAtStartSurviveASave();
    void saveFollowsBoardSetting_data();
    void saveFollowsBoardSetting();
    void saveUpdatesOwnEntry();
    void encryptionIsSavedAndKeyprintShown();
    void transferLimitsAreTypedSavedAndInForce();
};

void TestSettingsWindow::filledOnceAndSavedBackUnchanged()
{
    Copy copy(fullIni());
    // Taken after the node was created and before the window exists, so a later difference comes
    // from the window's save.
    const QHash<QString, QString> before = copy.iniValues();
    copy.makeWindow();
    copy.window->show();

    QCOMPARE(copy.window->windowTitle(), QStringLiteral("Orvane - Settings"));
    auto *tabs = copy.window->findChild<QTabWidget *>();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, QStringList({"General", "Local info", "User - info", "Private Access", "Local Board"}));
    // The window opens on the second tab, not the first.
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Local info"));

    const QList<std::pair<const char *, QString>> texts = {
        {"niko", "Mallory"}, {"dr", "/srv/share/"}, {"foldy", "/srv/share/@_Downloads/"},
        {"nim", "Mallory Jones"}, {"cntr", "Wales"}, {"lang", "Welsh, English"},
        {"eml", "mallory@example.org"}, {"hmp", "http://example.org/<b>home</b>"}, {"desc", "maps"},
        {"u_logo", LongMessage.left(120)}, {"priv", "/srv/private/"}, {"psw", "Secret77"},
        {"bord_msg", "Chess night"},
    };
    // The control's name is the failure message; a plain comparison in a loop would not tell which
    // box was wrong.
    for (const auto &[name, text] : texts)
        QVERIFY2(copy.control<QLineEdit>(name)->text() == text, name);
    for (const char *name : {"minimiz", "autolog", "no_kk_fw", "bord_on", "br_inlog"})
        QVERIFY2(copy.control<QCheckBox>(name)->isChecked(), name);
    QVERIFY(!copy.control<QCheckBox>("autochat")->isChecked());
    QVERIFY(!copy.control<QCheckBox>("ask_router")->isChecked());
    QCOMPARE(copy.control<QCheckBox>("ask_router")->text(), QStringLiteral("Ask the router to open ports"));
    QCOMPARE(copy.control<QSpinBox>("con_bbc")->value(), 17);
    QCOMPARE(copy.control<QSpinBox>("upo")->value(), 7);
    QVERIFY(copy.control<QLineEdit>("bord_msg")->isEnabled());
    QCOMPARE(copy.control<QComboBox>("encryption")->currentData().toString(), QStringLiteral("off"));
    QCOMPARE(copy.control<QSpinBox>("download_limit")->value(), 300);
    QCOMPARE(copy.control<QSpinBox>("upload_limit")->text(), QStringLiteral("64 KiB/s"));
    // Zero is shown as words, while the file keeps the number, as the comparison after the save
    // confirms.
    QCOMPARE(copy.control<QSpinBox>("downloads_at_once")->text(), QStringLiteral("no cap"));

    // The password is masked until the user asks to see it.
    auto *password = copy.control<QLineEdit>("psw");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    copy.control<QCheckBox>("show_psw")->setChecked(true);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);

    // Filled only at creation: a later change of the settings does not show.
    copy.node->settings().name = QStringLiteral("changed meanwhile");
    // Hiding and showing again is the moment at which a refill would pick up the changed name.
    copy.window->hide();
    copy.window->show();
    QCOMPARE(copy.control<QLineEdit>("nim")->text(), QStringLiteral("Mallory Jones"));

    // Saving writes the boxes over the settings, so the name goes back to the file's value
    // although it was changed in memory above.
    copy.click("oksav");
    QVERIFY(!copy.window->isVisible());
    QVERIFY(copy.prompts.messagesShown.isEmpty());
    // Every key comes back as it was, the long message whole though its box shows less.
    const QHash<QString, QString> after = copy.iniValues();
    // Only keys that were there before are compared; a save may add others.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestSettingsWindow::saveValidatesAfterStoring_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // The rows sit on both sides of the limits: a nickname of 1 character is refused and one of 2
    // accepted, a password of 3 refused and one of 4 accepted. An empty message stands for a valid
    // pair.
    QTest::newRow("one-character nickname") << "A" << "secret1" << SettingsWindow::NicknameMessage;
    QTest::newRow("three-character password") << "Alice" << "abc" << SettingsWindow::PasswordMessage;
    QTest::newRow("both short: the nickname is told") << "A" << "abc" << SettingsWindow::NicknameMessage;
    QTest::newRow("shortest valid") << "Al" << "abcd" << "";
}

void TestSettingsWindow::saveValidatesAfterStoring()
{
    QFETCH(QString, nick);
    QFETCH(QString, password);
    QFETCH(QString, message);

    Copy copy;
    copy.makeWindow();
    copy.window->show();
    copy.type("niko", nick);
    copy.type("psw", password);
    copy.click("oksav");

    const QHash<QString, QString> ini = copy.iniValues();
    // Holds for the refused rows too: the values are stored first and the complaint comes
    // afterwards.
    QCOMPARE(ini.value(QStringLiteral("nick_name")), nick);
    QCOMPARE(ini.value(QStringLiteral("passw")), password);
    // At most one message is expected, even when both values are too short.
    QCOMPARE(copy.prompts.messagesShown, message.isEmpty() ? QStringList() : QStringList{message});
    // The window stays open only when there was something to complain about, so the user can
    // correct it.
    QCOMPARE(copy.window->isVisible(), !message.isEmpty());
}

void TestSettingsWindow::cancelKeepsTypedTextUntilSaved()
{
    Copy copy;
    const QString original = copy.node->settings().uzer_mess;
    copy.makeWindow();
    copy.window->show();
    copy.type("u_logo", QStringLiteral("gone fishing"));
    copy.click("Button1");

    QVERIFY(!copy.window->isVisible());
    QCOMPARE(copy.node->settings().uzer_mess, original);
    // A fresh profile has no such key in its file, so finding one would mean that cancelling had
    // written something.
    QVERIFY(!copy.iniValues().contains(QStringLiteral("uzer_mess")));

    // Cancelling only hides the window, so the typed text is still in the box and the next save
    // stores it.
    copy.window->show();
    QCOMPARE(copy.control<QLineEdit>("u_logo")->text(), QStringLiteral("gone fishing"));
    copy.click("oksav");
    QVERIFY(!copy.window->isVisible());
    QCOMPARE(copy.iniValues().value(QStringLiteral("uzer_mess")), QStringLiteral("gone fishing"));
}

void TestSettingsWindow::sharedFolderPickFillsDownloadsBox()
{
    Copy copy;
    QVERIFY(copy.node->settings().downloads_folder.isEmpty());
    copy.makeWindow();
    copy.window->show();
    QVERIFY(copy.control<QLineEdit>("foldy")->text().isEmpty());

    const QString share = copy.dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkdir(share));
    // The answer has to be queued before the click, because the pick takes it while the click is
    // being handled.
    copy.prompts.folderAnswers << share;
    copy.click("b");

    const QString sep = QDir::separator();
    // Both boxes get native separators and one at the end: a pick of /tmp/x/share gives
    // /tmp/x/share/ and /tmp/x/share/@_Downloads/.
    const QString downloads = QDir::toNativeSeparators(share) + sep + QStringLiteral("@_Downloads") + sep;
    QCOMPARE(copy.control<QLineEdit>("dr")->text(), QDir::toNativeSeparators(share) + sep);
    QCOMPARE(copy.control<QLineEdit>("foldy")->text(), downloads);
    // The downloads folder is made on disk at the pick, before anything is saved.
    QVERIFY(QDir(downloads).exists());

    // A cancelled pick changes nothing.
    copy.click("bro");
    // The only scripted answer was used up by the first pick, so this one comes back without a
    // folder.
    QCOMPARE(copy.control<QLineEdit>("foldy")->text(), downloads);

    copy.click("oksav");
    QCOMPARE(copy.iniValues().value(QStringLiteral("downloads_folder")), downloads);
}

// A fresh profile: the window is made before Start, whose pickers then set
// the folders. Saving a new nickname must not put the defaults back.
void TestSettingsWindow::foldersChosenAtStartSurviveASave()
{
    Copy copy;
    copy.makeWindow();
    // Before Start the box holds a default text that is no real path; this is what must not return
    // to the settings.
    QCOMPARE(copy.control<QLineEdit>("dr")->text(), QStringLiteral("Local_Shared_Folder_Path"));

    // The three folders are never created; the test compares only the text of the paths.
    const QString share = QDir::toNativeSeparators(copy.dir.filePath(QStringLiteral("share"))) + QDir::separator();
    const QString downloads = QDir::toNativeSeparators(copy.dir.filePath(QStringLiteral("down"))) + QDir::separator();
    const QString secret = QDir::toNativeSeparators(copy.dir.filePath(QStringLiteral("secret"))) + QDir::separator();
    // Written straight into the settings behind the window's back, as the pickers at Start do.
    Settings &s = copy.node->settings();
    s.shared_folder = share;
    s.downloads_folder = downloads;
    s.private_folder = secret;

    copy.window->show();
    // Unlike the name box in the first test, the folder boxes show settings changed after the
    // window was made. Otherwise the save below would write the old defaults over them.
    QCOMPARE(copy.control<QLineEdit>("dr")->text(), share);
    QCOMPARE(copy.control<QLineEdit>("foldy")->text(), downloads);
    QCOMPARE(copy.control<QLineEdit>("priv")->text(), secret);
    copy.type("niko", QStringLiteral("newname"));
    copy.click("oksav");

    const QHash<QString, QString> ini = copy.iniValues();
    QCOMPARE(ini.value(QStringLiteral("nick_name")), QStringLiteral("newname"));
    QCOMPARE(ini.value(QStringLiteral("shared_folder")), share);
    QCOMPARE(ini.value(QStringLiteral("downloads_folder")), downloads);
    QCOMPARE(ini.value(QStringLiteral("private")), secret);
}

void TestSettingsWindow::saveFollowsBoardSetting_data()
{
    // The columns: the state the board box is switched to, whether the node is started, how many
    // users are listed besides the own entry, whether a board already runs, the hook calls
    // expected and the message expected.
    QTest::addColumn<bool>("enable");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("others");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("message");

    // The tab is shown before the board starts; the comparison keeps this order.
    const QStringList starts = {"tab:Chess night", "start"};
    const QString restart = SettingsWindow::RestartMessage;
    // Switching the board on starts it at once only if the node is started, nobody else is listed
    // and no board runs. With another user listed the restart message comes instead; in the other
    // cases nothing happens. Switching it off while started calls the stop hook even with others
    // listed.
    QTest::newRow("started, only the own entry") << true << true << 0 << false << starts << "";
    QTest::newRow("started, another user listed") << true << true << 1 << false << QStringList() << restart;
    QTest::newRow("started, board already running") << true << true << 0 << true << QStringList() << "";
    QTest::newRow("not started") << true << false << 0 << false << QStringList() << "";
    QTest::newRow("switched off while started") << false << true << 1 << true << QStringList{"stop"} << "";
    QTest::newRow("switched off, not started") << false << false << 0 << false << QStringList() << "";
}

void TestSettingsWindow::saveFollowsBoardSetting()
{
    QFETCH(bool, enable);
    QFETCH(bool, started);
    QFETCH(int, others);
    QFETCH(bool, running);
    QFETCH(QStringList, calls);
    QFETCH(QString, message);

    // The file begins with the opposite of the wanted state, so one click on the box brings it
    // there.
    Copy copy(enable ? QByteArray("[user_config]\r\nboard=0\r\n") : QByteArray("[user_config]\r\nboard=1\r\n"));
    // Sets only the flag; no network is started for this test.
    copy.node->state().setStarted(started);
    if (started) {
        // The own entry goes in first, with its own status, so that it can be told from the peers
        // after it.
        copy.addOnlineUser(copy.node->settings().nick_name, UsersTree::OwnStatus);
        for (int i = 0; i < others; ++i)
            copy.addOnlineUser(QStringLiteral("peer%1").arg(i), 1);
    }
    // A running board is represented by its node in the users tree; nothing is hosted here.
    if (running)
        copy.node->users().model().insertFirst(copy.node->users().home(), QStringLiteral("Local Board"),
                                               UsersTree::LocalBoardImage);
    copy.makeWindow();
    copy.window->show();

    auto *subject = copy.control<QLineEdit>("bord_msg");
    auto *connections = copy.control<QSpinBox>("con_bbc");
    // The subject and connections boxes follow the board box at once, without a save.
    QCOMPARE(subject->isEnabled(), !enable);
    QCOMPARE(connections->isEnabled(), !enable);
    copy.control<QCheckBox>("bord_on")->click();
    QCOMPARE(subject->isEnabled(), enable);
    QCOMPARE(connections->isEnabled(), enable);

    // With the board switched off the subject box is disabled and takes no typing.
    if (enable)
        copy.type("bord_msg", QStringLiteral("Chess night"));
    copy.click("oksav");

    QCOMPARE(copy.boardCalls, calls);
    QCOMPARE(copy.prompts.messagesShown, message.isEmpty() ? QStringList() : QStringList{message});
    // The setting is stored either way; the board then starts at the next Start.
    QCOMPARE(copy.iniValues().value(QStringLiteral("board")), enable ? QStringLiteral("1") : QStringLiteral("0"));
    // The restart message does not keep the window open, unlike the messages about a short
    // nickname or password.
    QVERIFY(!copy.window->isVisible());
}

void TestSettingsWindow::saveUpdatesOwnEntry()
{
    Copy copy(fullIni());
    copy.addOnlineUser(QStringLiteral("Mallory"), UsersTree::OwnStatus);
    copy.addOnlineUser(QStringLiteral("peer"), 1);
    copy.makeWindow();
    // The two edits reach the tree only through the save: the nickname as the entry's text, the
    // subject in its record.
    copy.type("niko", QStringLiteral("Zed"));
    copy.type("bord_msg", QStringLiteral("Go club"));
    copy.click("oksav");

    const auto &online = copy.node->users().online()->children;
    QCOMPARE(online.at(0)->text, QStringLiteral("Zed"));
    // The entry carries the 120 characters of the box, while the first test shows the file keeping
    // all 150.
    QCOMPARE(online.at(0)->rec.UserMessage, LongMessage.left(120));
    QCOMPARE(online.at(0)->rec.BoardSubject, QStringLiteral("Go club"));
    // Asks the model as a view would, so a change made in the node but not visible through the
    // model fails here.
    const QModelIndex shown = copy.node->users().model().indexOf(online.at(0).get());
    QCOMPARE(shown.data(Qt::DisplayRole).toString(), QStringLiteral("Zed"));
    // Only the own entry changes.
    QCOMPARE(online.at(1)->text, QStringLiteral("peer"));
    QCOMPARE(online.at(1)->rec.UserMessage, QStringLiteral("old message"));
}

void TestSettingsWindow::encryptionIsSavedAndKeyprintShown()
{
    Copy copy;
    copy.makeWindow();
    copy.window->show();
    auto *keyprint = copy.control<QLineEdit>("keyprint");
    QCOMPARE(keyprint->text(), copy.node->secure().keyprint());
    // The first check compares with the node's value; this one makes sure that the value has the
    // form of a keyprint, so two empty texts cannot pass.
    QVERIFY(isKeyprint(keyprint->text()));
    QVERIFY(keyprint->isReadOnly());
    QVERIFY(QFontInfo(keyprint->font()).fixedPitch());
    // Read-only, yet it can still be selected, so a user can copy it.
    keyprint->selectAll();
    QCOMPARE(keyprint->selectedText(), copy.node->secure().keyprint());

    auto *encryption = copy.control<QComboBox>("encryption");
    QCOMPARE(encryption->currentData().toString(), QStringLiteral("prefer"));
    QStringList choices;
    for (int i = 0; i < encryption->count(); ++i)
        choices << encryption->itemData(i).toString();
    // The words saved in the file are the items' data, not the texts shown, so the visible labels
    // can change without touching profiles.
    QCOMPARE(choices, (QStringList{"prefer", "require", "off"}));
    QVERIFY(encryption->toolTip().contains(QStringLiteral("next Start")));

    // Like every box, the choice counts once saved, and then at once.
    encryption->setCurrentIndex(encryption->findData(QStringLiteral("require")));
    copy.click("Button1");
    // After a cancel the node still runs in the old mode, though the box keeps the new choice.
    QCOMPARE(copy.node->secure().mode(), SecureChannel::Mode::Prefer);
    copy.window->show();
    // Nothing is chosen again: the choice left from before the cancel is what gets saved.
    copy.click("oksav");
    QCOMPARE(copy.iniValues().value(QStringLiteral("encryption")), QStringLiteral("require"));
    QCOMPARE(copy.node->secure().mode(), SecureChannel::Mode::Require);

    // A window made afresh (as at the next run) shows what was saved.
    copy.makeWindow();
    QCOMPARE(copy.control<QComboBox>("encryption")->currentData().toString(), QStringLiteral("require"));
}

void TestSettingsWindow::transferLimitsAreTypedSavedAndInForce()
{
    Copy copy;
    copy.makeWindow();
    copy.window->show();
    // The defaults of a fresh profile: four downloads at once and no rate limits.
    QCOMPARE(copy.control<QSpinBox>("downloads_at_once")->value(), 4);
    QCOMPARE(copy.control<QSpinBox>("download_limit")->text(), QStringLiteral("none"));
    QCOMPARE(copy.control<QSpinBox>("upload_limit")->text(), QStringLiteral("none"));

    // Typed, as a rate is; in force once saved, for the transfers running too.
    for (const auto &[name, typed] : {std::pair{"download_limit", "2048"}, std::pair{"upload_limit", "100"}}) {
        auto *box = copy.control<QSpinBox>(name);
        // The box shows a word where no limit is set; selecting it lets the typed digits replace
        // it.
        box->selectAll();
        QTest::keyClicks(box, QLatin1String(typed));
    }
    copy.click("oksav");
    QCOMPARE(copy.iniValues().value(QStringLiteral("download_limit")), QStringLiteral("2048"));
    QCOMPARE(copy.iniValues().value(QStringLiteral("upload_limit")), QStringLiteral("100"));
    // A box that was not touched is saved with its default, so the key appears in the file all the
    // same.
    QCOMPARE(copy.iniValues().value(QStringLiteral("downloads_at_once")), QStringLiteral("4"));
    // The setting is in KiB per second and the limiter works in bytes: 100 becomes 102400.
    QCOMPARE(copy.node->uploads().rateLimiter()->rate(), 100 * 1024);
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
