/*
 * Hands out byte allowances from a token bucket that earns m_bucketRate tokens per second. take()
 * puts the caller in m_line, and only the first in line refills and draws; on leaving it wakes the
 * next. setRate() and giveBack() change the bucket under the same mutex and wake waiters, whose
 * computed waits may no longer fit.
 */
#include "transfer/core/RateLimiter.h"

#include <algorithm>

qint64 RateLimiter::shareOf(qint64 rate)
{
    return std::clamp<qint64>(rate / 20, MinShare, MaxShare);
}

// Never below one share, or the first in line could wait forever: at 1000 bytes per second a tenth
// is 100, but a share is 512. At 100000 the share is 5000 and the capacity 10000.
double RateLimiter::capacityOf(qint64 rate)
{
    return double(std::max(shareOf(rate), rate / 10));
}

void RateLimiter::refill(Clock::time_point now)
{
    if (m_bucketRate > 0) {
        const double seconds = std::chrono::duration<double>(now - m_refilled).count();
        m_tokens = std::min(capacityOf(m_bucketRate), m_tokens + seconds * double(m_bucketRate));
    }
    // Moved on even without a limit, so that unlimited time earns nothing once a limit is set.
    m_refilled = now;
}

void RateLimiter::wakeFirst()
{
    if (!m_line.empty())
        m_line.front()->notify_one();
}

void RateLimiter::setRate(qint64 bytesPerSecond)
{
    const qint64 rate = std::max<qint64>(0, bytesPerSecond);
    std::lock_guard lock(m_mutex);
    refill(Clock::now()); // what was earned at the old rate stays earned
    m_bucketRate = rate;
    m_tokens = rate > 0 ? std::min(m_tokens, capacityOf(rate)) : 0;
    m_rate.store(rate, std::memory_order_relaxed);
    // Every waiter looks again: without a limit they all go at once.
    for (std::condition_variable *waiter : m_line)
        waiter->notify_one();
}

qint64 RateLimiter::take(qint64 wanted, const std::function<bool()> &stopped)
{
    if (wanted <= 0)
        return 0;
    // Skips the mutex when there is no limit; m_bucketRate is checked again under the lock for
    // those already waiting.
    if (rate() == 0)
        return wanted;
    std::condition_variable turn;
    std::unique_lock lock(m_mutex);
    const auto me = m_line.insert(m_line.end(), &turn);
    const auto leave = [&](qint64 taken) {
        const bool wasFirst = me == m_line.begin();
        m_line.erase(me);
        if (wasFirst)
            wakeFirst();
        return taken;
    };
    for (;;) {
        if (stopped && stopped())
            return leave(0);
        if (m_bucketRate == 0)
            return leave(wanted);
        auto wait = std::chrono::microseconds(qint64(WaitSlice) * 1000);
        if (me == m_line.begin()) {
            refill(Clock::now());
            const qint64 share = std::min(wanted, shareOf(m_bucketRate));
            if (m_tokens >= double(share)) {
                m_tokens -= double(share);
                return leave(share);
            }
            // Microseconds until the share is earned: with 2000 of 5000 tokens at 100000 per
            // second, 3000 are missing, which takes 30000. The extra one makes up for the fraction
            // cut off.
            const double missing = (double(share) - m_tokens) * 1e6 / double(m_bucketRate);
            wait = std::min(wait, std::chrono::microseconds(qint64(missing) + 1));
        }
        turn.wait_for(lock, wait);
    }
}

void RateLimiter::giveBack(qint64 bytes)
{
    if (bytes <= 0 || rate() == 0)
        return;
    std::lock_guard lock(m_mutex);
    if (m_bucketRate == 0)
        return;
    refill(Clock::now());
    m_tokens = std::min(capacityOf(m_bucketRate), m_tokens + double(bytes));
    wakeFirst();
}
