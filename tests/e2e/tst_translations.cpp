// The windows in German and French, from the translations an installation
// holds, chosen by the desktop's language (ctest runs this test with
// LANGUAGE=de); the copy's files and its bytes on the wire stay English.
#include "app/core/Node.h"
#include "app/ui/ImageList.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SettingsWindow.h"
#include "app/ui/WindowLanguages.h"
#include "chat/ui/ChatClientWindow.h"
#include "chat/ui/ChatInput.h"
#include "net/core/Ports.h"
#include "net/core/UsersMenu.h"
#include "net/core/UsersTree.h"
#include "testbed/RawPeer.h"
#include "testbed/RunProgram.h"
#include "testbed/TestBed.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// Installs the built program into a temporary folder once, then checks the translations found
// there in two ways. One test asks which language is chosen for given settings and desktop lists.
// The other runs once for German and once for French: it loads the translation, builds real
// windows on a test network, compares their texts, and then checks that chat bytes and the saved
// log are still English. Translators are removed after each run so that one language cannot leak
// into the next.
QStringList menuTitles(QMenuBar *bar)
{
    QStringList titles;
    for (QAction *a : bar->actions())
        titles << a->text();
    return titles;
}

void removeTranslations()
{
    // findChildren returns a list of its own, so deleting a translator does not disturb the loop.
    // Only translators that are descendants of the application object are found.
    for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, which all rely on this set-up.
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        // Installing from the build folder tests the files where an installation puts them, so the
        // program must already be built.
        const Ran installed = runProgram(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(ORVANE_BUILD_DIR),
                                                            QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(installed.exitCode == 0, installed.out.constData());
        m_folder = m_prefix.filePath(QStringLiteral("share/orvane/translations"));
        for (const char *file : {"orvane_de.qm", "orvane_fr.qm"})
            QVERIFY2(QFile::exists(m_folder + QLatin1Char('/') + QLatin1String(file)), file);
    }

    void cleanup() { removeTranslations(); }

    // The desktop's language is followed; the setting goes first; a language
    // not shipped leaves English.
    void theLanguageIsChosen()
    {
        // Checked first, so that a run without LANGUAGE=de fails here and not in the next
        // comparison.
        QCOMPARE(qEnvironmentVariable("LANGUAGE"), QStringLiteral("de"));
        QCOMPARE(WindowLanguages::choose(QString(), QLocale::system().uiLanguages()), QStringLiteral("de"));
        QCOMPARE(WindowLanguages::choose(QStringLiteral("fr"), QLocale::system().uiLanguages()), QStringLiteral("fr"));
        // List order decides, and a regional name matches its base language: fr-CA comes first and
        // gives fr, though de is also there.
        QCOMPARE(WindowLanguages::choose(QString(), {QStringLiteral("fr-CA"), QStringLiteral("de")}), QStringLiteral("fr"));
        QCOMPARE(WindowLanguages::choose(QStringLiteral("xx"), {QStringLiteral("pt-BR")}), QStringLiteral("en"));
    }

    void theWindowsSpeakItWhileFilesAndPeersDoNot_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("menus");
        QTest::addColumn<QString>("settingsTitle");
        QTest::addColumn<QString>("chatCaption");
        // Menu titles keep the ampersand that marks their shortcut letter. The name stands
        // mid-sentence in German and last in French.
        QTest::newRow("de") << "de" << QStringList{"&Datei", "&Ansicht", "&Hilfe"} << "Orvane - Einstellungen"
                            << "Mit [ bob ] chatten";
        QTest::newRow("fr") << "fr" << QStringList{"&Fichier", "&Affichage", "&Aide"} << "Orvane - Paramètres"
                            << "Discuter avec [ bob ]";
    }
    void theWindowsSpeakItWhileFilesAndPeersDoNot()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, menus);
        QFETCH(QString, settingsTitle);
        QFETCH(QString, chatCaption);
        // Loaded before any window exists, so texts looked up while a window is being built are
        // already translated.
        QVERIFY(WindowLanguages::install(*qApp, language, {m_folder}));

        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        alice->settings().save_log = true;
        ImageList images;
        auto window = std::make_unique<MainWindow>(*alice, images);
        window->show();
        window->FormShow();
        QCOMPARE(menuTitles(window->menuBar()), menus);
        // Declared after the main window, so it is destroyed first and the pointer it receives
        // stays valid.
        SettingsWindow settings(*alice, window->boardHooks(), window.get());
        QCOMPARE(settings.windowTitle(), settingsTitle);
        window->goClick();
        const RecordTree::Node *bobNode = bed.introduce(alice, bob);
        QCOMPARE(UsersMenu::pp_usersPopup(alice->users(), bobNode, nullptr)[UsersMenu::ChatAA].caption, chatCaption);

        // A line typed into the translated chat window goes out as it does in English.
        RawListener peer;
        // A plain listener takes bob's chat port, so the raw bytes can be read; it must be
        // listening before the call is made.
        QVERIFY(peer.listenOn(QStringLiteral("127.0.1.3"), portNumber(Port::Chat, bed.portOffset())));
        ChatClientWindow call(alice->context(), images, QStringLiteral("bob"), QStringLiteral("127.0.1.3"));
        call.show();
        std::unique_ptr<RawPeer> bobSide = peer.next();
        QVERIFY(bobSide);
        const QByteArray greeting = "<ZAT><" + alice->settings().machine_id.toLatin1() + ">";
        // Reading exactly the greeting leaves the typed line as the next bytes.
        QCOMPARE(bobSide->readExactly(greeting.size()), greeting);
        QTest::keyClicks(call.input()->editor(), QStringLiteral("hallo"));
        QTest::keyClick(call.input()->editor(), Qt::Key_Return);
        QCOMPARE(bobSide->readUntil("hallo"), QByteArray("alice :\r\nhallo"));

        // The log the copy keeps is the English one.
        window->Exit2Click();
        // Read only after the exit click above, with the translation still installed.
        QFile log(alice->config().logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray saved = log.readAll();
        QVERIFY(saved.contains("Log saved  : "));
        QVERIFY(saved.contains("  P2P File Sharing\r\n"));
        QVERIFY(saved.contains("\r\nStarting ..."));
    }

private:
    QTemporaryDir m_prefix;
    QString m_folder;
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
