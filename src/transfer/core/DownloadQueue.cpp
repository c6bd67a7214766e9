/*
 * Keeps rows in two disjoint groups, those holding a place and those in line; admit() and hold()
 * move a row from the second to the first. release() and an expired lapse timer free a place and
 * call advance(), which queues a pass of startInTurn() to offer free places from the front of the
 * line. m_line holds the turns sorted and m_turns finds them by row id, so both must change
 * together.
 */
#include "transfer/core/DownloadQueue.h"

#include <QTimer>

DownloadQueue::DownloadQueue(std::function<int()> cap, std::function<void(quint64)> start, QObject *parent)
    : QObject(parent)
    , m_cap(std::move(cap))
    , m_start(std::move(start))
{
}

bool DownloadQueue::admit(quint64 rowId, int priority)
{
    const int cap = m_cap();
    if (holds(rowId))
        return true;
    setPriority(rowId, priority);
    if (!isWaiting(rowId)) {
        // The smallest tuple goes first: with cap 2 and one row running, row 9 arriving at
        // priority 5 as (-5, 4, 9) sorts before waiting row 7 at (0, 3, 7) and is admitted ahead
        // of it.
        const Turn turn{-priority, m_nextOrder++, rowId};
        m_line.insert(turn);
        m_turns.emplace(rowId, turn);
    }
    // Without a cap every row goes at once; with one, only the first in line
    // and only into a free place.
    if (cap > 0 && (running() >= cap || std::get<2>(*m_line.begin()) != rowId))
        return false;
    leaveLine(rowId);
    m_places.emplace(rowId, nullptr);
    return true;
}

void DownloadQueue::leaveLine(quint64 rowId)
{
    if (const auto turn = m_turns.find(rowId); turn != m_turns.end()) {
        m_line.erase(turn->second);
        m_turns.erase(turn);
    }
}

void DownloadQueue::hold(quint64 rowId)
{
    leaveLine(rowId);
    stopLapse(rowId);
    // Does nothing when the row already has a place; for a new one, running() may now exceed the
    // cap, which is why the cap checks use >=.
    m_places.emplace(rowId, nullptr);
}

void DownloadQueue::lapseAfter(quint64 rowId, int ms)
{
    const auto place = m_places.find(rowId);
    if (place == m_places.end())
        return;
    stopLapse(rowId);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, rowId, timer] {
        const auto it = m_places.find(rowId);
        // Only the timer still recorded for the place may end it, not one that was stopped or
        // replaced.
        if (it == m_places.end() || it->second != timer)
            return;
        m_places.erase(it);
        timer->deleteLater();
        advance();
        Q_EMIT placeLapsed(rowId);
    });
    place->second = timer;
    timer->start(ms);
}

bool DownloadQueue::lapses(quint64 rowId) const
{
    const auto place = m_places.find(rowId);
    return place != m_places.end() && place->second;
}

void DownloadQueue::stopLapse(quint64 rowId)
{
    const auto place = m_places.find(rowId);
    if (place == m_places.end() || !place->second)
        return;
    place->second->stop();
    place->second->deleteLater();
    place->second = nullptr;
}

void DownloadQueue::release(quint64 rowId)
{
    stopLapse(rowId);
    m_places.erase(rowId);
    leaveLine(rowId);
    advance();
}

void DownloadQueue::advance()
{
    if (m_advancing)
        return;
    // Further calls before the queued pass runs are folded into it.
    m_advancing = true;
    QMetaObject::invokeMethod(this, &DownloadQueue::startInTurn, Qt::QueuedConnection);
}

void DownloadQueue::startInTurn()
{
    // Cleared before the loop, so a release() made inside m_start queues another pass.
    m_advancing = false;
    while (const std::optional<quint64> first = next()) {
        m_start(*first);
        // One that did not take its place (its row gone or changed
        // meanwhile) leaves the line rather than block it.
        leaveLine(*first);
    }
}

void DownloadQueue::setPriority(quint64 rowId, int priority)
{
    const auto turn = m_turns.find(rowId);
    if (turn == m_turns.end() || std::get<0>(turn->second) == -priority)
        return;
    // The set is sorted by this tuple, so the old value must be erased before the priority in it
    // changes.
    m_line.erase(turn->second);
    std::get<0>(turn->second) = -priority;
    m_line.insert(turn->second);
}

std::optional<quint64> DownloadQueue::next() const
{
    const int cap = m_cap();
    if (m_line.empty() || (cap > 0 && running() >= cap))
        return std::nullopt;
    return std::get<2>(*m_line.begin());
}
