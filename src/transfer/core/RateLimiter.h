#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

// One rate shared by every transfer of a direction: a token bucket that the
// worker threads draw from before each block they move. A draw is at most a
// share of a twentieth of a second's bytes, and workers that wait draw in the
// order they came, so each running transfer gets an equal share of the rate
// (one that takes less, a slow peer, leaves the rest to the others) whatever
// its block size or thread priority. Only the workers wait here; the window's
// thread sets the rate, and a change reaches the waiting workers at once.
class RateLimiter
{
public:
    // A worker waiting for its turn sees a stop this promptly.
    static constexpr int WaitSlice = 50;
    // The bounds of one draw: small enough for an even share and a smooth
    // rate, large enough that a fast rate costs few draws.
    static constexpr qint64 MinShare = 512;
    static constexpr qint64 MaxShare = 64 * 1024;

    // Bytes per second; 0: no limit.
    void setRate(qint64 bytesPerSecond);
    qint64 rate() const { return m_rate.load(std::memory_order_relaxed); }

    // Waits until the caller may move some of `wanted` bytes and returns how
    // many (at least 1, at most `wanted`); 0 when `stopped` said so while it
    // waited. Without a limit, all of `wanted` at once.
    qint64 take(qint64 wanted, const std::function<bool()> &stopped = {});
    // Bytes taken but not moved (a read that brought fewer) go back.
    void giveBack(qint64 bytes);

    // The most one draw takes at `rate`.
    static qint64 shareOf(qint64 rate);

private:
    using Clock = std::chrono::steady_clock;

    // What the bucket holds at most: what it earns in a tenth of a second,
    // so an idle while lends no burst worth measuring.
    static double capacityOf(qint64 rate);
    void refill(Clock::time_point now);
    void wakeFirst();

    std::atomic<qint64> m_rate{0};
    std::mutex m_mutex;
    // Guarded by m_mutex.
    qint64 m_bucketRate = 0;
    double m_tokens = 0;
    Clock::time_point m_refilled = Clock::now();
    // The waiting workers, first come first served; each waits on its own
    // condition, so a draw wakes only the next one.
    std::list<std::condition_variable *> m_line;
};
