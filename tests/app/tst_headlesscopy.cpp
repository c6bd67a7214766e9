/*
 * Runs nodes without a window and checks what HeadlessCopy writes, with a temporary stream in the
 * place of standard output. Output owns that stream and can read it back again and again while the
 * copy goes on writing. The network work happens in the event loop, so the tests poll the text
 * with the QTRY macros and wait for one stage to show before they set off the next. The limits and
 * the cleaning of control characters are checked directly, without a running copy.
 */
#include "app/core/HeadlessCopy.h"
#include "app/core/Node.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/RateLimiter.h"
#include "transfer/core/UploadService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// What a copy without a window writes to its standard output, read back.
class Output
{
public:
    // The stream must stay open for as long as a HeadlessCopy may write to it. The tests declare
    // the Output before the copy, so it is destroyed after it. The temporary file goes away when
    // the stream is closed.
    Output() : m_file(std::tmpfile()) {}
    ~Output() { std::fclose(m_file); }
    std::FILE *file() const { return m_file; }
    QString text() const
    {
        // Text may still sit in the stdio buffer, and QFile reads the descriptor directly, so
        // without the flush the newest lines would be missing.
        std::fflush(m_file);
        QFile read;
        // A QFile opened on a descriptor leaves it open when it is destroyed, so the stream stays
        // usable and text() can be called in a loop.
        if (!read.open(fileno(m_file), QIODevice::ReadOnly))
            return {};
        // The descriptor shares its position with the stream, which stands at the end after a
        // write. Reading to the end puts it back there, so later writes still append.
        read.seek(0);
        return QString::fromUtf8(read.readAll());
    }

private:
    std::FILE *m_file;
};

} // namespace

class TestHeadlessCopy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void controlCharactersNeverReachTheTerminal_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("printed");
        // Just the escape character is replaced; the "[2J" after it is ordinary text and stays.
        QTest::newRow("escape sequence") << QStringLiteral("a\x1b[2Jb") << QStringLiteral("a\uFFFD[2Jb");
        QTest::newRow("carriage return") << QStringLiteral("ok\rforged") << QStringLiteral("ok\uFFFDforged");
        QTest::newRow("delete and C1") << QStringLiteral("x\x7f\u009by") << QStringLiteral("x\uFFFD\uFFFDy");
        QTest::newRow("tab and letters stay") << QStringLiteral("tab\tok é 中") << QStringLiteral("tab\tok é 中");
    }
    void controlCharactersNeverReachTheTerminal()
    {
        QFETCH(QString, line);
        QFETCH(QString, printed);
        QCOMPARE(HeadlessCopy::printable(line), printed);
    }

    // A copy without a window takes its limits from its profile, in force
    // from its start.
    void theProfilesLimitsAreInForceFromTheStart()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("orvane.ini")),
                  QByteArray("[user_config]\r\ndownload_limit=300\r\nupload_limit=64\r\ndownloads_at_once=2\r\n"));
        NodeConfig config;
        config.profileDir = dir.path();
        Node node(config);
        node.create();
        // The profile gives the limits in units of 1024: 300 becomes a rate of 307200 and 64
        // becomes 65536.
        QCOMPARE(node.downloads().rateLimiter()->rate(), 300 * 1024);
        QCOMPARE(node.uploads().rateLimiter()->rate(), 64 * 1024);
        QCOMPARE(node.settings().downloads_at_once, 2);
    }

    void aFailedStartIsTriedAgainUntilTheDirectoryAnswers()
    {
        TestBed bed;
        QTemporaryDir dir;
        // The port is chosen before anything listens on it, so the node can be given the
        // directory's address while its first start must still fail.
        const quint16 port = TestBed::freePort();
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        bed.setDirectories({base});
        Node *node = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("nas"));
        Output out;
        HeadlessCopy copy(*node, out.file());
        copy.start();
        QTRY_VERIFY_WITH_TIMEOUT(out.text().contains(QStringLiteral("Start is tried again in")), 10000);
        QVERIFY(out.text().startsWith(QStringLiteral("\n  Orvane ")));
        QVERIFY(out.text().contains(QStringLiteral("Users check could not be resolved.")));

        DirectoryProcess directory;
        QVERIFY(directory.start(dir.filePath(QStringLiteral("d.db")), 600, port));
        // The test does not call start() again: the copy has to get here by its own retry.
        QTRY_COMPARE_WITH_TIMEOUT(node->state().startState(), CopyState::StartState::Running, 20000);
        QVERIFY(out.text().contains(QStringLiteral("\nReady ... \n")));
        // At least two, not exactly two, because the number of tries depends on how long the
        // directory takes to come up.
        QVERIFY(out.text().count(QStringLiteral("Starting ...")) >= 2);
    }

    void messagesAndChatLinesGoToTheLogAsPlainText()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *nas = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("nas"));
        // The raw caller below speaks in plain text as alice, which a copy
        // that has pinned alice's key refuses.
        for (Node *n : {alice, nas})
            n->settings().encryption = QStringLiteral("off");
        QVERIFY(bed.meet({alice, nas}));
        Output out;
        HeadlessCopy copy(*nas, out.file());
        // The id comes from alice's own users tree, which has an entry for nas once the two have
        // met; the result is used without a null check.
        const quint64 nasNode = alice->users().FindUserNode(nas->settings().machine_id)->id;

        // The answer is set before the send, which takes its text from the prompts. Its markup
        // must arrive unchanged and its escape character as U+FFFD.
        bed.prompts(alice).textAnswers = {QStringLiteral("<b>tea</b>\x1b[2J at 5")};
        alice->expressMessages().send_express_message(nasNode);
        QTRY_VERIFY_WITH_TIMEOUT(out.text().contains(QStringLiteral("] Express message from alice:\n<b>tea</b>\uFFFD[2J at 5\n")),
                                 5000);

        // A caller is told at once that nobody is there, and its lines are logged
        // under the name the users tree has for its address, a claimed one beside it.
        RawPeer caller(alice->state().OwnAddress());
        // The port is shifted by the bed's offset, so the plain chat port number would miss the
        // node.
        QVERIFY(caller.connectTo(nas->state().OwnAddress(), portNumber(Port::Chat, bed.portOffset())));
        caller.send("<ZAT><" + alice->settings().machine_id.toLatin1() + ">");
        QTRY_VERIFY_WITH_TIMEOUT(out.text().contains(QStringLiteral("] Chat call from (alice)\n")), 5000);
        caller.send("mallory :\r\nhello");
        QTRY_VERIFY_WITH_TIMEOUT(out.text().contains(QStringLiteral("] Chat from (alice):\nalice, as 'mallory' :\nhello\n")), 5000);
        QVERIFY(caller.readUntil("AWAY").contains("AWAY"));
        // The caller drops the connection without a closing message, so the "left" line has to
        // come from the loss of the socket itself.
        caller.socket().abort();
        QTRY_VERIFY_WITH_TIMEOUT(out.text().contains(QStringLiteral("] Chat: (alice) left\n")), 5000);
    }
};

QTEST_GUILESS_MAIN(TestHeadlessCopy)
#include "tst_headlesscopy.moc"
