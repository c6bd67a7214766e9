#include "net/core/Framing.h"

ListingAccumulator::ListingAccumulator(qsizetype limit)
    : m_limit(limit)
{
}

ListingAccumulator::State ListingAccumulator::append(const QByteArray &read)
{
    // Search only the seam and the new bytes: a listing of many reads must not
    // be rescanned from the start each time.
    const qsizetype markerSize = qsizetype(qstrlen(EndMarker));
    const qsizetype from = std::max<qsizetype>(0, m_text.size() - markerSize + 1);
    m_text += read;
    if (m_text.indexOf(EndMarker, from) >= 0)
        return State::Complete;
    return m_text.size() > m_limit ? State::Overflow : State::Partial;
}

LineAccumulator::LineAccumulator(qsizetype limit)
    : m_limit(limit)
{
}

QList<QByteArray> LineAccumulator::append(const QByteArray &read)
{
    m_pending += read;
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = m_pending.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines.append(m_pending.mid(start, end - start));
    m_pending.remove(0, start);
    if (m_pending.size() > m_limit) {
        m_pending.clear();
        m_overflowed = true;
    }
    return lines;
}
