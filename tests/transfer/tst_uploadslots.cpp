#include "transfer/core/UploadSlots.h"

#include <QTest>

// Each case is a script of steps, one per line:
//   "take ID ADDRESS granted" | "take ID ADDRESS refused" | "take ID ADDRESS evicts ID"
//   "admit ID" | "late ID" | "release ID"
// run against one UploadSlots with max_up 2 unless the case says otherwise.
class TestUploadSlots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void slotsGoFirstToAddressesHoldingNone_data()
    {
        QTest::addColumn<int>("maxUp");
        QTest::addColumn<int>("waitingMemoryMs");
        QTest::addColumn<QStringList>("steps");

        QTest::newRow("one address alone may use every slot")
            << 3 << 60000
            << QStringList{"take 1 A granted", "take 2 A granted", "take 3 A granted", "take 4 A refused"};
        QTest::newRow("a newcomer takes the oldest slot not yet admitted of an address holding several")
            << 3 << 60000
            << QStringList{"take 1 A granted", "take 2 A granted", "admit 1", "take 3 A granted", "take 4 B evicts 2",
                           "take 5 C evicts 3", "take 6 D refused"};
        QTest::newRow("admitted slots are never taken")
            << 2 << 60000
            << QStringList{"take 1 A granted", "take 2 A granted", "admit 1", "admit 2", "take 3 B refused"};
        QTest::newRow("one slot each is not taken from anyone")
            << 2 << 60000
            << QStringList{"take 1 A granted", "take 2 B granted", "take 3 C refused", "take 4 A refused"};
        QTest::newRow("while another waits, an address holding one gets no second")
            << 2 << 60000
            << QStringList{"take 1 A granted", "take 2 A granted", "admit 1", "admit 2", "take 3 B refused",
                           "release 2", "take 4 A refused", "take 5 B granted", "release 5", "take 6 A granted"};
        QTest::newRow("a waiting address that holds none still gets a free slot")
            << 1 << 60000 << QStringList{"take 1 A granted", "take 2 B refused", "release 1", "take 3 C granted"};
        QTest::newRow("a refused address no longer counts as waiting after a while")
            << 2 << 0
            << QStringList{"take 1 A granted", "take 2 A granted", "admit 1", "admit 2", "take 3 B refused",
                           "release 2", "take 4 A granted"};
        QTest::newRow("an address late with its request stands back while another waits")
            << 1 << 60000
            << QStringList{"take 1 A granted", "take 2 B refused", "late 1", "release 1", "take 3 A refused",
                           "take 4 B granted", "release 4", "take 5 A granted"};
        QTest::newRow("an address late with its request is served when nobody waits")
            << 1 << 60000 << QStringList{"take 1 A granted", "late 1", "release 1", "take 2 A granted"};
        QTest::newRow("a released slot is free again")
            << 1 << 60000 << QStringList{"take 1 A granted", "release 1", "take 2 A granted"};
        QTest::newRow("an evicted connection's release changes nothing")
            << 2 << 60000
            << QStringList{"take 1 A granted", "take 2 A granted", "take 3 B evicts 1", "release 1",
                           "take 4 C refused"};
    }
    void slotsGoFirstToAddressesHoldingNone()
    {
        QFETCH(int, maxUp);
        QFETCH(int, waitingMemoryMs);
        QFETCH(QStringList, steps);

        UploadSlots slots(waitingMemoryMs, 60000);
        for (const QString &step : steps) {
            const QStringList word = step.split(QLatin1Char(' '));
            const quint64 id = word.at(1).toULongLong();
            if (word.at(0) == QLatin1String("admit")) {
                slots.admitted(id);
            } else if (word.at(0) == QLatin1String("late")) {
                slots.lateRequest(id);
            } else if (word.at(0) == QLatin1String("release")) {
                slots.release(id);
            } else {
                const UploadSlots::Decision d = slots.take(id, word.at(2), maxUp);
                QString got = d.granted ? QStringLiteral("granted") : QStringLiteral("refused");
                if (d.evicted)
                    got = QStringLiteral("evicts ") + QString::number(d.evicted);
                QCOMPARE(QStringLiteral("take %1 %2 ").arg(id).arg(word.at(2)) + got, step);
                QVERIFY(slots.held() <= maxUp);
                QCOMPARE(slots.holds(id), d.granted);
                if (d.evicted)
                    QVERIFY(!slots.holds(d.evicted));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadSlots)
#include "tst_uploadslots.moc"
