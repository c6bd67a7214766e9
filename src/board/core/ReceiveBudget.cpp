#include "board/core/ReceiveBudget.h"

bool ReceiveBudget::take(qint64 nowMs, qsizetype bytes, int units)
{
    if (m_windowStart < 0 || nowMs - m_windowStart >= m_windowMs) {
        m_windowStart = nowMs;
        m_bytes = 0;
        m_units = 0;
    }
    m_bytes += bytes;
    m_units += units;
    return m_bytes <= MaxBytes && m_units <= MaxUnits;
}
