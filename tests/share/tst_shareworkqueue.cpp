/*
 * These tests drive a ShareWorkQueue from the main thread and watch it through a QSignalSpy on
 * jobFinished. They check where work runs, how waiting jobs take turns, what cancelling does and
 * when submit refuses. Most of them give the queue one slot and block it, so the waiting list has
 * a known content before anything finishes. Finished jobs come back while the test waits in its
 * event loop.
 */
#include "share/core/ShareWorkQueue.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Work that holds its thread until the gate opens (or five seconds pass).
ShareWorkQueue::Work held(QSemaphore &gate, const QByteArray &name)
{
    return [&gate, name](std::stop_token) {
        // The return value is ignored on purpose: after a timeout the name comes back too, so a
        // gate that never opens delays the job but cannot hang its thread for good.
        gate.tryAcquire(1, 5000);
        return name;
    };
}

ShareWorkQueue::Work named(const QByteArray &name)
{
    return [name](std::stop_token) { return name; };
}

// The results in the order they came, until `count` came or five seconds passed.
QList<QByteArray> results(QSignalSpy &spy, int count)
{
    // A timeout is not reported here; it shows up as a shorter list in the caller's comparison.
    [[maybe_unused]] const bool came = QTest::qWaitFor([&] { return spy.size() >= count; }, 5000);
    QList<QByteArray> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(1).toByteArray();
    return out;
}

} // namespace

class TestShareWorkQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void workRunsOffThisThreadAndComesBackHere()
    {
        ShareWorkQueue queue;
        QSignalSpy finished(&queue, &ShareWorkQueue::jobFinished);
        std::atomic<QThread *> ranOn = nullptr;
        const quint64 job = queue.submit(QStringLiteral("a"), [&ranOn](std::stop_token) {
            ranOn = QThread::currentThread();
            return QByteArray("done");
        });
        QVERIFY(job != 0);
        // QSignalSpy::wait counts only signals that arrive during the wait, so this also relies on
        // the result not being delivered before the event loop runs.
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toULongLong(), job);
        QCOMPARE(finished.at(0).at(1).toByteArray(), QByteArray("done"));
        QVERIFY(ranOn.load() != nullptr && ranOn.load() != QThread::currentThread());
        QCOMPARE(queue.running(), 0);
    }

    void waitingJobsTakeTurnsByKey()
    {
        ShareWorkQueue queue(nullptr, 1);
        QSignalSpy finished(&queue, &ShareWorkQueue::jobFinished);
        QSemaphore gate;
        queue.submit(QStringLiteral("a"), held(gate, "a0"));
        for (const char *name : {"a1", "a2", "a3"})
            queue.submit(QStringLiteral("a"), named(name));
        queue.submit(QStringLiteral("b"), named("b1"));
        queue.submit(QStringLiteral("c"), named("c1"));
        queue.submit(QStringLiteral("b"), named("b2"));
        // "a0" already holds the only slot and no longer counts as waiting, which leaves a1, a2,
        // a3, b1, c1 and b2.
        QCOMPARE(queue.waiting(), 6);
        gate.release();
        // Keys take turns, and each key keeps its own order: a1, b1, c1, then a2, b2, and a3 once
        // only "a" has work left.
        QCOMPARE(results(finished, 7), QList<QByteArray>({"a0", "a1", "b1", "c1", "a2", "b2", "a3"}));
    }

    void cancelledWorkNeverStartsOrReports()
    {
        ShareWorkQueue queue(nullptr, 1);
        QSignalSpy finished(&queue, &ShareWorkQueue::jobFinished);
        QSemaphore gate;
        std::atomic<bool> stopSeen = false;
        std::atomic<bool> waitingRan = false;
        const quint64 running = queue.submit(QStringLiteral("a"), [&](std::stop_token stop) {
            gate.release(); // running now
            const QDeadlineTimer limit(5000);
            while (!stop.stop_requested() && !limit.hasExpired())
                QThread::msleep(1);
            stopSeen = stop.stop_requested();
            return QByteArray("running");
        });
        const quint64 waiting = queue.submit(QStringLiteral("b"), [&](std::stop_token) {
            waitingRan = true;
            return QByteArray("waiting");
        });
        queue.submit(QStringLiteral("c"), named("last"));
        // The gate works the other way round here: the job opens it, so cancel is sure to meet
        // work that has started.
        QVERIFY(gate.tryAcquire(1, 5000));
        // The waiting job is cancelled first, so the slot freed by the next cancel cannot go to
        // it.
        queue.cancel(waiting);
        queue.cancel(running);
        QCOMPARE(results(finished, 1), QList<QByteArray>({"last"}));
        QVERIFY(stopSeen);
        QVERIFY(!waitingRan);
        QTRY_COMPARE(queue.running(), 0);
        QCOMPARE(queue.waiting(), 0);
    }

    void theWaitingJobsAreBounded()
    {
        ShareWorkQueue queue(nullptr, 1, 2);
        QSignalSpy finished(&queue, &ShareWorkQueue::jobFinished);
        QSemaphore gate;
        QVERIFY(queue.submit(QStringLiteral("a"), held(gate, "first")));
        QVERIFY(queue.submit(QStringLiteral("a"), named("second")));
        QVERIFY(queue.submit(QStringLiteral("b"), named("third")));
        // One job runs and two wait, which fills the limit of 2 across both keys; the refused job
        // gets the number 0.
        QCOMPARE(queue.submit(QStringLiteral("c"), named("refused")), quint64(0));
        gate.release();
        QCOMPARE(results(finished, 3), QList<QByteArray>({"first", "second", "third"}));
        QVERIFY(queue.submit(QStringLiteral("c"), named("room again")));
    }
};

// A QCoreApplication is enough, since the queue needs an event loop but no display.
QTEST_GUILESS_MAIN(TestShareWorkQueue)
#include "tst_shareworkqueue.moc"
