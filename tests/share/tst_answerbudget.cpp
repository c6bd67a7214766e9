#include "share/core/AnswerBudget.h"

#include <QTest>

using Holdings = QList<QPair<QString, qsizetype>>;

// A budget of 80 bytes in 8 shares of 10, answers above 4 bytes large:
// addresses that hold anything, and large answers, may fill 70 of it
// together; the last 10 are kept for small answers (or answers of a size not
// yet known) to those that hold nothing.
constexpr qsizetype Small = 4;
constexpr qsizetype Large = 5;
constexpr qsizetype Unknown = -1;

class TestAnswerBudget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void whoMayHaveAnAnswerMade_data()
    {
        QTest::addColumn<Holdings>("holdings");
        QTest::addColumn<QString>("making");
        QTest::addColumn<QString>("asker");
        QTest::addColumn<qsizetype>("expected");
        QTest::addColumn<bool>("admitted");
        const QString a = QStringLiteral("127.0.1.3");
        const QString b = QStringLiteral("127.0.1.4");
        const QString c = QStringLiteral("127.0.1.5");
        QTest::newRow("nothing held") << Holdings{} << QString() << a << Large << true;
        QTest::newRow("below its share") << Holdings{{a, 9}} << QString() << a << Large << true;
        QTest::newRow("at its share") << Holdings{{a, 10}} << QString() << a << Small << false;
        QTest::newRow("one answer in the making") << Holdings{} << a << a << Small << false;
        QTest::newRow("another's making") << Holdings{} << b << a << Large << true;
        QTest::newRow("another over its share") << Holdings{{b, 60}} << QString() << a << Large << true;
        QTest::newRow("holders' part full, holder waits") << Holdings{{a, 5}, {b, 30}, {c, 35}} << QString() << a
                                                         << Small << false;
        QTest::newRow("holders' part full, newcomer's small answer")
            << Holdings{{b, 35}, {c, 35}} << QString() << a << Small << true;
        QTest::newRow("holders' part full, newcomer's unknown answer")
            << Holdings{{b, 35}, {c, 35}} << QString() << a << Unknown << true;
        QTest::newRow("holders' part full, newcomer's large answer waits")
            << Holdings{{b, 35}, {c, 35}} << QString() << a << Large << false;
        QTest::newRow("large answer reaching into the reserve waits")
            << Holdings{{b, 66}} << QString() << a << Large << false;
        QTest::newRow("all full") << Holdings{{b, 40}, {c, 40}} << QString() << a << Small << false;
    }
    void whoMayHaveAnAnswerMade()
    {
        QFETCH(Holdings, holdings);
        QFETCH(QString, making);
        QFETCH(QString, asker);
        QFETCH(qsizetype, expected);
        QFETCH(bool, admitted);
        AnswerBudget budget(80, 8, Small);
        for (const auto &[address, bytes] : holdings)
            budget.hold(address, bytes);
        if (!making.isEmpty())
            budget.startMaking(making);
        QCOMPARE(budget.admits(asker, expected), admitted);
    }

    // A made answer that turned out large is held only where a large one is
    // admitted: the reserve never holds one.
    void whatMadeAnswersMayBeHeld_data()
    {
        QTest::addColumn<qsizetype>("held");
        QTest::addColumn<qsizetype>("made");
        QTest::addColumn<bool>("kept");
        QTest::newRow("small, reserve in use") << qsizetype(75) << Small << true;
        QTest::newRow("large, reaching into the reserve") << qsizetype(66) << Large << false;
        QTest::newRow("large, fitting beside the others") << qsizetype(65) << Large << true;
        QTest::newRow("larger than all, nothing held") << qsizetype(0) << qsizetype(100) << true;
    }
    void whatMadeAnswersMayBeHeld()
    {
        QFETCH(qsizetype, held);
        QFETCH(qsizetype, made);
        QFETCH(bool, kept);
        AnswerBudget budget(80, 8, Small);
        if (held)
            budget.hold(QStringLiteral("127.0.1.4"), held);
        QCOMPARE(budget.keeps(made), kept);
    }

    void releasedAnswersMakeRoomAgain()
    {
        const QString a = QStringLiteral("127.0.1.3");
        AnswerBudget budget(80, 8, Small);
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
