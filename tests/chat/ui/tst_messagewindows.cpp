#include "app/core/Node.h"
#include "app/ui/ImageList.h"
#include "chat/core/InfoRequest.h"
#include "chat/ui/ExpressMessageWindow.h"
#include "chat/ui/LinkLabel.h"
#include "chat/ui/UserInfoWindow.h"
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
        QPointer<ExpressMessageWindow> window = new ExpressMessageWindow(images, QStringLiteral("<b>eve</b>"), html, QTime(9, 5));
        window->show();
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvane - Express Message  at 09:05"));
        auto *bb = window->findChild<QLabel *>(QStringLiteral("bb"));
        QCOMPARE(bb->textFormat(), Qt::PlainText);
        QCOMPARE(bb->text(), QStringLiteral("Message from : <b>eve</b>"));
        // The body is a plain-text box: what the sender typed, tags included.
        QCOMPARE(window->findChild<QPlainTextEdit *>(QStringLiteral("m"))->toPlainText(), html);
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
        keepPicture(window, QStringLiteral("express-message"));
        window->close();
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

        auto *window = new UserInfoWindow(alice->context(), QStringLiteral("bob"), QStringLiteral("127.0.1.3"));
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
        QVERIFY(ended.wait(5000));
        QCOMPARE(window->statusText(), QStringLiteral("bob - info."));
        delete window;
    }
};

QTEST_MAIN(TestMessageWindows)
#include "tst_messagewindows.moc"
