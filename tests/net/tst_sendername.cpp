/*
 * Checks how a received line is displayed under the name its sender is already known by. A name in
 * the line that equals the known one leaves the line as it came, a different one is quoted behind
 * the known name, and a line without a name gets the known name in front. One table drives both
 * overloads of lineUnder, and a second test covers shown and a name outside ASCII.
 */
#include "net/core/SenderName.h"

#include <QTest>

class TestSenderName : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aLineGoesUnderTheKnownName_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("its own name") << QByteArray("carol :\r\nhi") << QByteArray("carol :\r\nhi");
        QTest::newRow("another name") << QByteArray("bob :\r\nhi") << QByteArray("carol, as 'bob' :\r\nhi");
        // Only the first separator ends the name: the text may hold more.
        QTest::newRow("separator in the text") << QByteArray("bob :\r\nalice :\r\nhi")
                                               << QByteArray("carol, as 'bob' :\r\nalice :\r\nhi");
        QTest::newRow("no name") << QByteArray("alice, Closing session ...")
                                 << QByteArray("carol :\r\nalice, Closing session ...");
        // A bare LF is not the separator: the whole text is nameless.
        QTest::newRow("LF only") << QByteArray("bob :\nhi") << QByteArray("carol :\r\nbob :\nhi");
        // An empty name counts as no name, yet its separator is still used up, so the result holds
        // one separator and not two.
        QTest::newRow("empty name") << QByteArray(" :\r\nhi") << QByteArray("carol :\r\nhi");
        QTest::newRow("name differing in case") << QByteArray("Carol :\r\nhi") << QByteArray("carol, as 'Carol' :\r\nhi");
    }
    void aLineGoesUnderTheKnownName()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, shown);
        QCOMPARE(SenderName::lineUnder(QByteArray("carol"), line), shown);
        QCOMPARE(SenderName::lineUnder(QStringLiteral("carol"), line), shown);
    }

    void aShownNameComparesAsShown()
    {
        // The same name in the locale's bytes is the same name.
        const QString zoe = QStringLiteral("zo\u00eb");
        const QByteArray line = zoe.toLocal8Bit() + " :\r\nhi";
        QCOMPARE(SenderName::lineUnder(zoe, line), line);
        QCOMPARE(SenderName::shown(zoe, zoe), zoe);
        // An empty claimed name adds no quoted part.
        QCOMPARE(SenderName::shown(zoe, QString()), zoe);
        QCOMPARE(SenderName::shown(zoe, QStringLiteral("bob")), QStringLiteral("zo\u00eb, as 'bob'"));
    }
};

QTEST_GUILESS_MAIN(TestSenderName)
#include "tst_sendername.moc"
