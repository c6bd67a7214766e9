#include "share/core/AnswerBudget.h"

#include <QTest>

using Holdings = QList<QPair<QString, qsizetype>>;

// A budget of 80 bytes in 8 shares of 10: addresses that hold anything may
// fill 70 of it together, the last 10 are kept for those that hold nothing.
class TestAnswerBudget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void whoMayHaveAnAnswerMade_data()
    {
        QTest::addColumn<Holdings>("holdings");
        QTest::addColumn<QString>("making");
        QTest::addColumn<QString>("asker");
        QTest::addColumn<bool>("admitted");
        const QString a = QStringLiteral("127.0.1.3");
        const QString b = QStringLiteral("127.0.1.4");
        const QString c = QStringLiteral("127.0.1.5");
        QTest::newRow("nothing held") << Holdings{} << QString() << a << true;
        QTest::newRow("below its share") << Holdings{{a, 9}} << QString() << a << true;
        QTest::newRow("at its share") << Holdings{{a, 10}} << QString() << a << false;
        QTest::newRow("one answer in the making") << Holdings{} << a << a << false;
        QTest::newRow("another's making") << Holdings{} << b << a << true;
        QTest::newRow("another over its share") << Holdings{{b, 60}} << QString() << a << true;
        QTest::newRow("holders' part full, holder waits") << Holdings{{a, 5}, {b, 30}, {c, 35}} << QString() << a
                                                         << false;
        QTest::newRow("holders' part full, newcomer served") << Holdings{{b, 35}, {c, 35}} << QString() << a << true;
        QTest::newRow("all full") << Holdings{{b, 40}, {c, 40}} << QString() << a << false;
    }
    void whoMayHaveAnAnswerMade()
    {
        QFETCH(Holdings, holdings);
        QFETCH(QString, making);
        QFETCH(QString, asker);
        QFETCH(bool, admitted);
        AnswerBudget budget(80, 8);
        for (const auto &[address, bytes] : holdings)
            budget.hold(address, bytes);
        if (!making.isEmpty())
            budget.startMaking(making);
        QCOMPARE(budget.admits(asker), admitted);
    }

    void releasedAnswersMakeRoomAgain()
    {
        const QString a = QStringLiteral("127.0.1.3");
        AnswerBudget budget(80, 8);
        budget.startMaking(a);
        budget.stopMaking(a);
        budget.hold(a, 25);
        budget.hold(a, 5);
        QVERIFY(!budget.admits(a));
        budget.release(a, 25);
        QCOMPARE(budget.heldBy(a), 5);
        QCOMPARE(budget.held(), 5);
        QVERIFY(budget.admits(a));
        // Releasing more than was held, or for a stranger, takes nothing from others.
        budget.release(a, 50);
        budget.release(QStringLiteral("127.0.1.9"), 7);
        QCOMPARE(budget.held(), 0);
        budget.stopMaking(a); // not making: no effect
        QVERIFY(budget.admits(a));
    }
};

QTEST_GUILESS_MAIN(TestAnswerBudget)
#include "tst_answerbudget.moc"
