// Desktop notifications reach the freedesktop notification service on the
// session bus: a private bus (ctest runs this test under dbus-run-session)
// with a small notification service of the test's own on a second
// connection, as a desktop would have it.
#include "app/core/Node.h"
#include "app/ui/DesktopNotifier.h"
#include "app/ui/EventNotifications.h"
#include "board/core/BoardClient.h"
#include "board/core/BoardHost.h"
#include "chat/core/ChatCall.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/UsersTree.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"
#include "transfer/core/Downloads.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>
#include <QWidget>

namespace {
// Each node gets a loopback address of its own, so both can run on one machine and still reach
// each other over real sockets.
const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
// Grouped events are held this long before the count is shown.
constexpr int HoldMs = 300;
} // namespace

// The notification service of a desktop, as far as a program sees it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it arrived: replaces is the id the caller asked to take over (0 for a new
    // notification), and id is what the service answered.
    struct Shown {
        uint id;
        uint replaces;
        QString app;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;
    QList<uint> closed;

    // Counts calls, not visible bubbles: a notification that was replaced twice appears three
    // times here, in the order of arrival.
    QList<Shown> about(const QString &summaryPart) const
    {
        QList<Shown> found;
        for (const Shown &s : shown)
            if (s.summary.contains(summaryPart))
                found << s;
        return found;
    }

public Q_SLOTS:
    // The slot's name and parameter types form the D-Bus signature, so they must stay as the
    // freedesktop specification has them even where a value is ignored (the icon, the hints and
    // the timeout).
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        // A replacement keeps the id it replaces, as a real service does; only a new notification
        // uses up a number. After ids 1 and 2, a call with replaces 1 returns 1 again, and the
        // next new one gets 3.
        const uint id = replaces ? replaces : m_next++;
        shown.append({id, replaces, app, summary, body, actions});
        return id;
    }
    // The id is only noted down; the entry in shown stays, so a test can still compare the two.
    void CloseNotification(uint id) { closed << id; }
    // With body-markup a service reads the body as markup, which is why the test below expects
    // typed angle brackets to arrive escaped.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}; }

private:
    // Starts at 1 because 0 in replaces means that nothing is replaced.
    uint m_next = 1;
};

// Runs real nodes against the service above. An event travels from bob's node to alice's, through
// EventNotifications and DesktopNotifier, over the bus and into m_service. The steps are
// asynchronous, so the checks wait with QTRY macros, which also keep the event loop turning for
// both ends of the bus.
class TestNotifications : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes QtTest skip the test functions, instead of letting each one wait
        // for notifications that cannot come.
        if (!QDBusConnection::sessionBus().isConnected())
            QFAIL("no session bus: run the test under dbus-run-session (ctest does)");
        // A named connection is separate from the shared sessionBus(), so the service has its own
        // place on the bus.
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop")));
        // The object is exported before the name is claimed, so a caller that finds the name also
        // finds the object.
        QVERIFY(m_bus->registerObject(QLatin1String(DesktopNotifier::Path), &m_service,
                                      QDBusConnection::ExportAllSlots));
        // Fails when another program already owns the name, as on a live desktop session; the
        // private bus is needed for this.
        QVERIFY(m_bus->registerService(QLatin1String(DesktopNotifier::Service)));
    }

    // Numbering and the closed list run on from one test to the next, so tests compare with an id
    // they received, not with a fixed number.
    void cleanup() { m_service.shown.clear(); }

    void eachEventReachesTheDesktop()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        QVERIFY(bed.meet({alice, bob}));
        // The setting is passed as a function, so a change made after construction counts; the
        // second test relies on this.
        DesktopNotifier notifier([alice] { return alice->settings().notify; }, nullptr, HoldMs);
        // Declared after the notifier it is given, so it is destroyed before it.
        EventNotifications events(notifier, alice->expressMessages(), alice->chatHost(), alice->board(),
                                  alice->downloads());
        // A precondition for the whole test: with an active window of the program the
        // notifications would be held back.
        QCOMPARE(QApplication::activeWindow(), nullptr);

        // An express message: the sender and the text, as typed.
        const quint64 aliceInBob = bob->users().FindUserNode(alice->settings().machine_id)->id;
        QVERIFY(bob->expressMessages().sendText(aliceInBob, QStringLiteral("lunch <b>now</b>?")));
        QTRY_COMPARE(m_service.about(QStringLiteral("Express message from bob")).size(), 1);
        const auto express = m_service.about(QStringLiteral("Express message from bob")).constFirst();
        QCOMPARE(express.app, QStringLiteral("Orvane"));
        QCOMPARE(express.body, QStringLiteral("lunch &lt;b&gt;now&lt;/b&gt;?"));
        // A freedesktop service invokes the action named default when the user clicks the
        // notification itself.
        QVERIFY(express.actions.contains(QStringLiteral("default")));

        // A chat call.
        ChatCall call(bob->context(), QStringLiteral("alice"), Alice, false);
        call.FormShow();
        QTRY_COMPARE(m_service.about(QStringLiteral("Chat call from bob")).size(), 1);

        // Lines on the own board: one notification, replaced with the count.
        alice->board().start_board();
        BoardClient member(bob->context(), QStringLiteral("alice"), Alice, alice->settings().machine_id);
        member.FormShow();
        QTRY_VERIFY(member.status().contains(QStringLiteral("Connected")));
        // Watches the host's side, so the loop sends the next line only after the previous one has
        // reached alice's board.
        QSignalSpy lines(&alice->board(), &BoardHost::lineArrived);
        constexpr int Lines = 12;
        for (int i = 0; i < Lines; ++i) {
            member.send(QStringLiteral("line %1").arg(i));
            QTRY_COMPARE(lines.size(), i + 1); // within the board's own limit of 20 in 10 s
        }
        // Every line is counted once, over a few notifications of one group.
        const auto counted = [this] {
            int total = 0;
            for (const auto &s : m_service.about(QStringLiteral("Your Local Board"))) {
                const int n = s.body.section(QLatin1Char(' '), 0, 0).toInt();
                total += s.body.contains(QStringLiteral(" new \u2014 ")) ? n : 1;
            }
            return total;
        };
        QTRY_COMPARE(counted(), Lines);
        const auto board = m_service.about(QStringLiteral("Your Local Board"));
        // For 12 lines at most 5 Notify calls pass, which shows that lines are grouped and not
        // sent one by one.
        QVERIFY2(board.size() < Lines / 2, qPrintable(QString::number(board.size())));
        // Later calls name the first id, so the user sees one bubble that changes.
        for (qsizetype i = 1; i < board.size(); ++i)
            QCOMPARE(board.at(i).replaces, board.constFirst().id);
        QVERIFY(board.constLast().body.endsWith(QStringLiteral("line %1").arg(Lines - 1)));

        // A board the user is in, through its window's client.
        bob->board().start_board();
        BoardClient visit(alice->context(), QStringLiteral("bob"), Bob, bob->settings().machine_id);
        // The constructor was given only alice's own board, so a visited board has to be added by
        // itself, here before its client connects.
        events.watchBoard(visit);
        visit.FormShow();
        QTRY_VERIFY(visit.status().contains(QStringLiteral("Connected")));
        bob->board().ddKeyPress(QStringLiteral("welcome"));
        QTRY_COMPARE(m_service.about(QStringLiteral("bob's Board")).size(), 1);
        QVERIFY(m_service.about(QStringLiteral("bob's Board")).constFirst().body.endsWith(QStringLiteral("welcome")));

        // A download completed, and one that failed.
        writeFile(bob->settings().shared_folder + QStringLiteral("song.ogg"), QByteArray(5000, 's'));
        RecordTree::Node *bobNode = alice->users().FindUserNode(bob->settings().machine_id);
        QVERIFY(alice->downloads().downloadUserFile(*bobNode, QStringLiteral("song.ogg"), 5000));
        QTRY_COMPARE(m_service.about(QStringLiteral("Download completed")).size(), 1);
        QCOMPARE(m_service.about(QStringLiteral("Download completed")).constFirst().body, QStringLiteral("song.ogg"));
        // This file was never written to bob's folder. The request is still accepted, and the
        // failure shows only later, as a notification.
        QVERIFY(alice->downloads().downloadUserFile(*bobNode, QStringLiteral("gone.ogg"), 5000));
        // The failure may take longer than the 5 seconds QTRY_COMPARE waits by default.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.about(QStringLiteral("Download failed")).size(), 1, 15000);
        QCOMPARE(m_service.about(QStringLiteral("Download failed")).constFirst().body, QStringLiteral("gone.ogg"));
    }

    // Nothing while a window of the program is active, nor with the setting
    // off; the desktop is told again once both allow it.
    void noneWhileTheWindowIsActiveOrWhenOff()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        QVERIFY(bed.meet({alice, bob}));
        DesktopNotifier notifier([alice] { return alice->settings().notify; }, nullptr, HoldMs);
        EventNotifications events(notifier, alice->expressMessages(), alice->chatHost(), alice->board(),
                                  alice->downloads());
        const quint64 aliceInBob = bob->users().FindUserNode(alice->settings().machine_id)->id;
        // Proves that a message came in even when no notification follows; without it, silence
        // could just mean the message was still on its way.
        QSignalSpy arrived(&alice->expressMessages(), &ExpressMessages::expressMessageArrived);

        QWidget window;
        window.show();
        window.activateWindow();
        // Activation goes through the window system and takes effect later, so the message must
        // not be sent before this holds.
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        QVERIFY(bob->expressMessages().sendText(aliceInBob, QStringLiteral("seen in the window")));
        QTRY_COMPARE(arrived.size(), 1);

        // The user goes to another program.
        window.hide();
        QTRY_COMPARE(QApplication::activeWindow(), nullptr);
        alice->settings().notify = false;
        QVERIFY(bob->expressMessages().sendText(aliceInBob, QStringLiteral("setting off")));
        // Waits for the arrival before the setting is switched on again, or this message could
        // still be handled under the new value.
        QTRY_COMPARE(arrived.size(), 2);

        alice->settings().notify = true;
        QVERIFY(bob->expressMessages().sendText(aliceInBob, QStringLiteral("in the background")));
        // Three messages were sent and one notification came, so neither the active window nor the
        // setting let one through late.
        QTRY_COMPARE(m_service.shown.size(), 1);
        QCOMPARE(m_service.shown.constFirst().body, QStringLiteral("in the background"));
        QCOMPARE(arrived.size(), 3);

        // Coming back to the program withdraws what it told.
        QWidget back;
        back.show();
        back.activateWindow();
        // Exactly the one id is withdrawn, once.
        QTRY_COMPARE(m_service.closed, QList<uint>{m_service.shown.constFirst().id});
    }

private:
    FakeNotifications m_service;
    // A pointer, because QDBusConnection has no default constructor and the connection is made
    // only in initTestCase.
    std::unique_ptr<QDBusConnection> m_bus;
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
