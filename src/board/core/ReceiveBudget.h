#pragma once

#include <QtGlobal>

// What one board member may send within a window of time. A member past it
// is cut off: it cannot keep the host relaying to everyone, nor the others
// waiting. Typing never comes near it: a unit is at most 160 characters.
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

private:
    qint64 m_windowMs;
    qint64 m_windowStart = -1;
    qsizetype m_bytes = 0;
    int m_units = 0;
};
