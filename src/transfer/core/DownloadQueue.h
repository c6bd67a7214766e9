#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

class QTimer;

// Which downloads run and which wait for a place ("Downloads at once"). A
// row holds a place from its start until its download ends; at most the cap
// hold one at a time (0: no cap). The others wait in line, highest priority
// first, then in the order they came, and are started in turn as places
// free. A row is named by its id. The ui thread's bookkeeping: it decides,
// the download list starts the rows.
//
// A request sent over a NetWork link holds its place until the member's
// delivery comes; one that never comes (the member refused it, or its
// link went) gives the place back after a while.
class DownloadQueue : public QObject
{
    Q_OBJECT
public:
    // `cap`: the number of places as it is now. `start`: starts a row whose
    // turn came; the row takes its place through admit().
    DownloadQueue(std::function<int()> cap, std::function<void(quint64 rowId)> start, QObject *parent = nullptr);

    // True when the row may start now, and it then holds a place until
    // release(); else it waits in line, keeping its turn if it waited already.
    bool admit(quint64 rowId, int priority);
    // The row's place, taken at once whatever the cap: a delivery already
    // on its way. It no longer lapses.
    void hold(quint64 rowId);
    // The row's place lapses after `ms` unless hold() comes first.
    void lapseAfter(quint64 rowId, int ms);
    // The row's place or its turn in line ends; rows in line start in the
    // place freed.
    void release(quint64 rowId);
    // Rows in line start as the places allow (the cap was raised), once the
    // event at hand is done: a place freed in the middle of a command must
    // not start a row that the command goes on to judge.
    void advance();
    // A waiting row moves in line by its priority; its turn among equals stays.
    void setPriority(quint64 rowId, int priority);

    bool holds(quint64 rowId) const { return m_places.count(rowId) != 0; }
    bool lapses(quint64 rowId) const;
    bool isWaiting(quint64 rowId) const { return m_turns.count(rowId) != 0; }
    int running() const { return int(m_places.size()); }
    // The first in line, when the cap leaves a place for it.
    std::optional<quint64> next() const;

Q_SIGNALS:
    // The place the row held for a delivery that did not come is free.
    void placeLapsed(quint64 rowId);

private:
    // Higher priority first (negated), then the earlier turn.
    using Turn = std::tuple<int, quint64, quint64>; // -priority, order, row id

    void leaveLine(quint64 rowId);
    void stopLapse(quint64 rowId);
    void startInTurn();

    std::function<int()> m_cap;
    std::function<void(quint64)> m_start;
    bool m_advancing = false;
    // Row id to the timer after which its place lapses (none: it does not).
    std::map<quint64, QTimer *> m_places;
    std::set<Turn> m_line;
    std::map<quint64, Turn> m_turns;
    quint64 m_nextOrder = 0;
};
