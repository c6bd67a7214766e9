#include "chat/core/ChatText.h"

#include <QTest>

class TestChatText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aReadIsAGreetingALineOrBoth_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<bool>("greeting");
        QTest::addColumn<QByteArray>("callerId");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("greeting alone") << QByteArray("<ZAT><3F12345678>") << true << QByteArray("3F12345678") << QByteArray();
        QTest::newRow("greeting and the first line in one read")
            << QByteArray("<ZAT><3F12345678>eve :\r\nhi") << true << QByteArray("3F12345678") << QByteArray("eve :\r\nhi");
        QTest::newRow("a line") << QByteArray("eve :\r\nhi") << false << QByteArray() << QByteArray("eve :\r\nhi");
        QTest::newRow("the tag inside a line") << QByteArray("eve :\r\n<ZAT>") << false << QByteArray()
                                               << QByteArray("eve :\r\n<ZAT>");
        QTest::newRow("a greeting cut short") << QByteArray("<ZAT><3F12") << true << QByteArray("3F12") << QByteArray();
        QTest::newRow("a line that starts like a greeting is one")
            << QByteArray("<ZAT>hello, is this a greeting?") << true << QByteArray("ello, is t") << QByteArray("is a greeting?");
    }

    void aReadIsAGreetingALineOrBoth()
    {
        QFETCH(QByteArray, read);
        const ChatText::Read cut = ChatText::cut(read);
        QTEST(cut.greeting, "greeting");
        QTEST(cut.callerId, "callerId");
        QTEST(cut.line, "line");
    }

    void theTextsOnTheWire()
    {
        QCOMPARE(ChatText::greeting("3F0000ABCD"), QByteArray("<ZAT><3F0000ABCD>"));
        QCOMPARE(ChatText::greeting("3F0000ABCD").size(), ChatText::GreetingSize);
        // Line breaks typed in the box travel as CR LF, as the original platform's box gave them.
        QCOMPARE(ChatText::line(QStringLiteral("bob"), QStringLiteral("one\ntwo")), QByteArray("bob :\r\none\r\ntwo"));
        QCOMPARE(ChatText::line(QStringLiteral("bob"), QStringLiteral("\n")), QByteArray("bob :\r\n\r\n"));
        QCOMPARE(ChatText::awayAnswer(QStringLiteral("bob")), QByteArray("!!! message sent, the user (bob) is AWAY"));
    }

    void aLongReadIsCutForTheTranscript()
    {
        QCOMPARE(ChatText::shown(QByteArray(ChatText::MaxText + 5, 'x')).size(), ChatText::MaxText);
        QCOMPARE(ChatText::shown("<b>hi</b>"), QStringLiteral("<b>hi</b>"));
    }

    void theConnectedLineIsDated()
    {
        const QDateTime when(QDate(2024, 3, 5), QTime(9, 5));
        QCOMPARE(ChatText::dated(when, QLocale(QLocale::English)), QStringLiteral("[Tuesday 05 Mar 2024 - 09:05] "));
    }
};

QTEST_GUILESS_MAIN(TestChatText)
#include "tst_chattext.moc"
