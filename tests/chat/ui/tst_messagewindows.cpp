/*
 * Checks two chat windows as real widgets: one that carries a single message from another user,
 * and one that asks another node for a user's card. Names, messages and home pages come from the
 * far side, so the tests feed in markup and a file: address and demand that they stay plain text.
 * The card tests run two nodes in one process on loopback addresses, find labels by object name,
 * and use QTRY checks where an answer must first pass through the event loop.
 */
#include "app/core/Node.h"
#include "app/ui/ImageList.h"
#include "chat/core/InfoRequest.h"
#include "chat/ui/ExpressMessageWindow.h"
#include "chat/ui/LinkLabel.h"
#include "chat/ui/UserInfoWindow.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "testbed/Pictures.h"
#include "testbed/TestBed.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTime>

class TestMessageWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anExpressMessageIsShownAsPlainText()
    {
        ImageList images;
        const QString html = QStringLiteral("<img src=x><a href='file:///etc'>click</a>");
        // The window deletes itself when closed, so it is held through a QPointer, which turns
        // null at that moment. The time 9:05 also shows that the hour is padded: the title must
        // say 09:05.
        QPointer<ExpressMessageWindow> window = new ExpressMessageWindow(images, QStringLiteral("<b>eve</b>"), html, QTime(9, 5));
        window->show();
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvane - Express Message  at 09:05"));
        auto *bb = window->findChild<QLabel *>(QStringLiteral("bb"));
        // text() gives back the markup in either case. It is the format that keeps QLabel from
        // rendering it, since its default setting guesses rich text from the tags.
        QCOMPARE(bb->textFormat(), Qt::PlainText);
        QCOMPARE(bb->text(), QStringLiteral("Message from : <b>eve</b>"));
        // The body is a plain-text box: what the sender typed, tags included.
        QCOMPARE(window->findChild<QPlainTextEdit *>(QStringLiteral("m"))->toPlainText(), html);
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        keepPicture(window, QStringLiteral("express-message"));
        window->close();
        // close() with this attribute only schedules the deletion, so the event loop has to run
        // before the pointer becomes null.
        QTRY_VERIFY(!window);
    }

    void theInfoWindowShowsTheCardOfAnotherCopy()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        bob->settings().name = QStringLiteral("<i>Bob</i>");
        bob->settings().e_mail = QStringLiteral("bob@example.org");
        bob->settings().h_page = QStringLiteral("file:///etc/passwd");
        bob->settings().interests = QStringLiteral("kites");
        bob->goClick();
        bob->users().AddUserNode({QStringLiteral("127.0.1.2"), QStringLiteral("alice"), QString(), 1,
                                  QStringLiteral("#"), alice->settings().machine_id, QString()});

        auto *window = new UserInfoWindow(alice->context(), QStringLiteral("bob"), QStringLiteral("127.0.1.3"), bob->settings().machine_id);
        QSignalSpy ended(&window->request(), &InfoRequest::ended);
        window->show();
        QTRY_COMPARE(window->statusText(), QStringLiteral("bob - info."));
        QCOMPARE(window->fieldText(0), QStringLiteral("<i>Bob</i>"));
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("n0"))->textFormat(), Qt::PlainText);
        QCOMPARE(window->fieldText(1), QStringLiteral("bob@example.org"));
        QCOMPARE(window->fieldText(3), QStringLiteral("kites"));
        QCOMPARE(window->mailLink()->target().toString(), QStringLiteral("mailto:bob@example.org?subject=Orvane-User(alice)"));
        // Not a web address: shown, never opened.
        QCOMPARE(window->fieldText(5), QStringLiteral("file:///etc/passwd"));
        QVERIFY(window->homePageLink()->target().isEmpty());
        keepPicture(window, QStringLiteral("user-info"));
        // wait() counts only a signal emitted from now on, so the card must have been filled in
        // while the request was still running.
        QVERIFY(ended.wait(5000));
        QCOMPARE(window->statusText(), QStringLiteral("bob - info."));
        delete window;
    }

    // Under the card, the key that two people compare: as it was pinned,
    // and a new one beside it when the user came back with another.
    void theInfoWindowTellsTheUsersKey()
    {
        TestBed bed;
        Node *alice = bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        // Meeting is what gets Bob's key pinned at Alice's side; the pin and its date are needed
        // for the text expected below.
        QVERIFY(bed.meet({alice, bob}));
        const QString bobId = bob->settings().machine_id;
        const auto pin = alice->secure().pinOf(bobId);
        QVERIFY(pin);
        const QString firstSeen = QStringLiteral("first seen on ")
            + pin->firstSeen.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
        // The key text may be broken into lines and groups, so both sides are compared without
        // line breaks and spaces.
        const auto joined = [](const QString &text) {
            return QString(text).remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        };

        auto *window = new UserInfoWindow(alice->context(), QStringLiteral("bob"), QStringLiteral("127.0.1.3"), bobId);
        window->show();
        QTRY_COMPARE(window->statusText(), QStringLiteral("bob - info."));
        auto *key = window->findChild<QLabel *>(QStringLiteral("keyprint"));
        QCOMPARE(key->textFormat(), Qt::PlainText);
        // QFontInfo tells which font was really matched; QFont would only repeat what was asked
        // for.
        QVERIFY(QFontInfo(key->font()).fixedPitch());
        QVERIFY(key->isVisible());
        QCOMPARE(joined(window->keyText()), joined(QStringLiteral("Keyprint : ") + bob->secure().keyprint() + firstSeen));
        QCOMPARE(window->height() > 189, true);
        keepPicture(window, QStringLiteral("user-info-keyprint"));

        // Bob shows another key: the window says so while it is open.
        const QString other = QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH-IIII-JJJJ-KKKK-LLLL-MMMM");
        // A key that differs from the pin is refused, and the open window must show it at once:
        // the checks that follow do not run the event loop.
        QVERIFY(!alice->secure().admits(bobId, QStringLiteral("127.0.1.3"), other));
        QVERIFY(window->keyText().contains(QStringLiteral("KEY CHANGED")));
        QVERIFY(joined(window->keyText()).endsWith(joined(QStringLiteral("New key : ") + other)));
        // Trusting makes the new key the pinned one, so it moves to the Keyprint line and the
        // warning goes away.
        QVERIFY(alice->secure().trustNewKey(bobId));
        QVERIFY(joined(window->keyText()).startsWith(joined(QStringLiteral("Keyprint : ") + other)));
        QVERIFY(!window->keyText().contains(QStringLiteral("KEY CHANGED")));
        delete window;

        // A user whose key is not pinned is spoken to in plain text.
        const QString eveId = QStringLiteral("3F0000E7E0");
        alice->users().AddUserNode({QStringLiteral("127.0.1.6"), QStringLiteral("eve"), QString(), 1,
                                    QStringLiteral("#"), eveId, QString()});
        // This window is not shown at all: its key text must be right as soon as it is built.
        UserInfoWindow plain(alice->context(), QStringLiteral("eve"), QStringLiteral("127.0.1.6"), eveId);
        QCOMPARE(plain.keyText(), QStringLiteral("plain connection"));
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"
