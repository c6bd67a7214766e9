// The shared rate on its own: threads that draw from it as transfer workers
// do, without sockets. The transfers that go through it are tested with
// real copies in tst_transferlimits.
#include "transfer/core/RateLimiter.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A worker that draws until the drawers together took `total` bytes.
struct Drawer {
    qint64 wanted = 0;
    std::atomic<qint64> taken{0};
};

} // namespace

class TestRateLimiter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theRateIsSharedEvenlyWhateverTheBlock_data()
    {
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<QList<qint64>>("blocks");
        // Draws of the share's size and larger ones, as downloads and uploads make them.
        QTest::newRow("three alike") << qint64(2 * 1024 * 1024) << QList<qint64>{128 * 1024, 128 * 1024, 128 * 1024};
        QTest::newRow("mixed blocks") << qint64(2 * 1024 * 1024) << QList<qint64>{128 * 1024, 256 * 1024, 64 * 1024};
        // A slow rate draws in shares of its smallest size.
        QTest::newRow("a few KiB/s") << qint64(40 * 1024) << QList<qint64>{128 * 1024, 128 * 1024};
    }
    void theRateIsSharedEvenlyWhateverTheBlock()
    {
        QFETCH(qint64, rate);
        QFETCH(QList<qint64>, blocks);
        RateLimiter limiter;
        limiter.setRate(rate);
        // About a second and a half of the rate, far more than the bucket lends.
        const qint64 total = rate * 3 / 2;
        std::atomic<qint64> all{0};
        std::vector<Drawer> drawers(size_t(blocks.size()));
        std::vector<std::thread> threads;
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < drawers.size(); ++i) {
            drawers[i].wanted = blocks[qsizetype(i)];
            threads.emplace_back([&, i] {
                while (all.load() < total) {
                    const qint64 got = limiter.take(drawers[i].wanted);
                    drawers[i].taken += got;
                    all += got;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double measured = double(all.load()) / seconds;
        QVERIFY2(measured <= rate * 1.1 && measured >= rate * 0.9,
                 qPrintable(QStringLiteral("%1 bytes/s for a rate of %2").arg(measured).arg(rate)));
        qint64 least = total, most = 0;
        for (const Drawer &d : drawers) {
            least = std::min(least, d.taken.load());
            most = std::max(most, d.taken.load());
        }
        QVERIFY2(double(most) <= double(least) * 1.2,
                 qPrintable(QStringLiteral("shares from %1 to %2 bytes").arg(least).arg(most)));
    }

    // A worker waiting for its turn hears of a change, or of its stop, at
    // once: at 16 bytes/s its next share would take a minute.
    void aWaitEndsWithTheLimitOrTheStop_data()
    {
        QTest::addColumn<bool>("removeLimit");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("limit removed: all of it") << true << qint64(100000);
        QTest::newRow("stopped: nothing") << false << qint64(0);
    }
    void aWaitEndsWithTheLimitOrTheStop()
    {
        QFETCH(bool, removeLimit);
        QFETCH(qint64, expected);
        RateLimiter limiter;
        limiter.setRate(16);
        std::atomic<bool> stop{false};
        std::atomic<qint64> result{-1};
        std::thread waiter([&] { result = limiter.take(100000, [&] { return stop.load(); }); });
        QElapsedTimer clock;
        clock.start();
        if (removeLimit)
            limiter.setRate(0);
        else
            stop = true;
        QTRY_VERIFY_WITH_TIMEOUT(result.load() >= 0, 10000);
        waiter.join();
        QCOMPARE(result.load(), expected);
        QVERIFY2(clock.elapsed() < 10000, "the wait went on");
    }
};

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_ratelimiter.moc"
