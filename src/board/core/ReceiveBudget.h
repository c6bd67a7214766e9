#pragma once

#include <QtGlobal>

// What one source address may send to the board within a window of time,
// over all its connections, joined or not: a member past it is cut off, and
// coming back on a new connection gains it nothing. It cannot keep the host
// relaying to everyone, nor the others waiting. Typing never comes near it:
// a unit is at most 160 characters.
class ReceiveBudget
{
public:
    static constexpr int MaxUnits = 20;
    static constexpr qsizetype MaxBytes = 4096;

    explicit ReceiveBudget(qint64 windowMs = 10000)
        : m_windowMs(windowMs)
    {
    }

    // Counts a read of `bytes` holding `units` at `nowMs` (a steady clock);
    // false once this window's share is spent.
    bool take(qint64 nowMs, qsizetype bytes, int units);
    // True once the window of the last take has ended: nothing to remember.
    bool ended(qint64 nowMs) const { return m_windowStart < 0 || nowMs - m_windowStart >= m_windowMs; }

private:
    qint64 m_windowMs;
    qint64 m_windowStart = -1;
    qsizetype m_bytes = 0;
    int m_units = 0;
};
