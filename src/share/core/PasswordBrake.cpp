/*
 * Holds password tries in one queue per address and runs them from timers. submit queues a try and
 * schedule arms the entry's single-shot timer; takeTurn then runs one attempt and schedules the
 * next. An attempt that calls wrong or right before it returns thereby sets the wait of the try
 * behind it. A repeating sweep ends bursts and drops idle entries. m_waiting is the sum of all
 * queue lengths, so code that takes tries out must lower it too.
 */
#include "share/core/PasswordBrake.h"

#include <algorithm>
#include <vector>

// A base below 1 becomes 1 ms: with 0 the sweep would fire without pause and no try would ever
// wait.
PasswordBrake::PasswordBrake(int baseWaitMs, QObject *parent)
    : QObject(parent)
    , m_base(std::max(1, baseWaitMs))
{
    m_clock.start();
    m_sweep.setInterval(int(QuietFactor * m_base));
    connect(&m_sweep, &QTimer::timeout, this, &PasswordBrake::sweep);
}

PasswordBrake::~PasswordBrake() = default;

// With a base of 1000 ms, 2 wrong passwords give 0, 3 give 1000, 5 give 4000, and 9 would give
// 64000 but are held to 60000.
qint64 PasswordBrake::waitAfter(int wrong, qint64 baseWaitMs)
{
    if (wrong < FreeTries)
        return 0;
    // 2^6 already passes the cap, so the shift never overflows.
    const int doublings = std::min(wrong - FreeTries, 6);
    return std::min(baseWaitMs << doublings, MaxWaitFactor * baseWaitMs);
}

bool PasswordBrake::submit(const QString &address, QObject *owner, std::function<void()> attempt)
{
    // Checked before entryFor, so that a try refused here makes no entry for a new address.
    if (m_waiting >= MaxWaiting)
        return false;
    Entry *entry = entryFor(address);
    if (!entry || entry->waiting.size() >= size_t(MaxWaitingPerAddress))
        return false;
    // One connection per owner, however many tries it queues. dropOwner takes the pointer out
    // again, so a later object at the same memory address is watched afresh.
    if (owner && !m_watched.contains(owner)) {
        m_watched.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] { dropOwner(owner); });
    }
    // A cleared QPointer looks like one never set; hadOwner tells a try whose owner has gone from
    // one submitted without an owner.
    entry->waiting.push_back(Try{owner, owner != nullptr, std::move(attempt)});
    ++m_waiting;
    entry->lastActive = m_clock.elapsed();
    schedule(*entry);
    if (!m_sweep.isActive())
        m_sweep.start();
    return true;
}

void PasswordBrake::wrong(const QString &address, const QString &who)
{
    Entry *entry = entryFor(address);
    if (!entry)
        return;
    const qint64 now = m_clock.elapsed();
    // Past the cap the count only has to stay there.
    entry->wrong = std::min(entry->wrong + 1, FreeTries + 32);
    // Only the first wrong password of a burst sets its start; burstWho is overwritten each time
    // and ends as the latest requester.
    if (entry->burst++ == 0)
        entry->burstStarted = now;
    entry->burstWho = who;
    entry->lastActive = now;
    if (!m_sweep.isActive())
        m_sweep.start();
}

void PasswordBrake::right(const QString &address)
{
    const auto it = m_entries.find(address);
    if (it == m_entries.end())
        return;
    it->second->wrong = 0;
    it->second->lastActive = m_clock.elapsed();
    endBurst(address, *it->second);
}

PasswordBrake::Entry *PasswordBrake::entryFor(const QString &address)
{
    if (const auto it = m_entries.find(address); it != m_entries.end())
        return it->second.get();
    if (m_entries.size() >= size_t(MaxAddresses) && !makeRoom())
        return nullptr;
    // Held by pointer: a QTimer cannot be moved, and the Entry stays in place while the map grows.
    auto entry = std::make_unique<Entry>();
    entry->turn.setSingleShot(true);
    connect(&entry->turn, &QTimer::timeout, this, [this, address] { takeTurn(address); });
    return m_entries.emplace(address, std::move(entry)).first->second.get();
}

bool PasswordBrake::makeRoom()
{
    // The address heard of least recently among those with nothing in hand.
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (isIdle(*it->second) && (oldest == m_entries.end() || it->second->lastActive < oldest->second->lastActive))
            oldest = it;
    if (oldest == m_entries.end())
        return false;
    // Reported first, since the burst's count goes with the entry.
    endBurst(oldest->first, *oldest->second);
    m_entries.erase(oldest);
    return true;
}

bool PasswordBrake::isIdle(const Entry &entry) const
{
    // Inside an attempt the queue may be empty and the timer spent; running alone then keeps the
    // entry from being erased under takeTurn.
    return entry.waiting.empty() && !entry.turn.isActive() && !entry.running;
}

// A timer already running is left alone, so further tries do not put off the one at the head.
void PasswordBrake::schedule(Entry &entry)
{
    // Even a try that need not wait runs from the event loop, never inside
    // its caller: the caller's state is whole when it comes back.
    if (!entry.waiting.empty() && !entry.turn.isActive())
        entry.turn.start(int(waitAfter(entry.wrong, m_base)));
}

void PasswordBrake::takeTurn(const QString &address)
{
    const auto it = m_entries.find(address);
    if (it == m_entries.end())
        return;
    Entry &entry = *it->second;
    // Tries whose owner has gone cost no turn; the loop ends after the first attempt that runs.
    while (!entry.waiting.empty()) {
        Try next = std::move(entry.waiting.front());
        entry.waiting.pop_front();
        --m_waiting;
        if (next.hadOwner && !next.owner)
            continue;
        entry.running = true;
        next.attempt();
        entry.running = false;
        entry.lastActive = m_clock.elapsed();
        break;
    }
    // The next try waits from now: the waits of one address add up.
    schedule(entry);
}

void PasswordBrake::endBurst(const QString &address, Entry &entry)
{
    if (entry.burst == 0)
        return;
    // Zeroed before the signal, so that a slot calling back into this object cannot report the
    // same burst twice.
    const int tries = std::exchange(entry.burst, 0);
    Q_EMIT burstEnded(entry.burstWho, address, tries);
}

void PasswordBrake::dropOwner(QObject *owner)
{
    m_watched.remove(owner);
    // The owner's guards are already cleared: its tries are those without one.
    for (auto &[address, entry] : m_entries) {
        const auto gone = std::remove_if(entry->waiting.begin(), entry->waiting.end(),
                                         [](const Try &t) { return t.hadOwner && !t.owner; });
        m_waiting -= int(entry->waiting.end() - gone);
        entry->waiting.erase(gone, entry->waiting.end());
    }
}

void PasswordBrake::sweep()
{
    const qint64 now = m_clock.elapsed();
    // Addresses are gathered first and handled after the loop, because erasing entries, or a slot
    // that changes the map, would upset the iteration. With a base of 1000 ms, a burst ends after
    // 2 s idle or once 600 s old; an idle entry with wrong passwords goes after 900 s, one without
    // at the next sweep.
    std::vector<QString> ended;
    std::vector<QString> forgotten;
    for (const auto &[address, entry] : m_entries) {
        const bool idle = isIdle(*entry);
        if (entry->burst > 0
            && ((idle && now - entry->lastActive >= QuietFactor * m_base)
                || now - entry->burstStarted >= LongBurstFactor * m_base))
            ended.push_back(address);
        else if (idle && entry->burst == 0 && (entry->wrong == 0 || now - entry->lastActive >= ForgetFactor * m_base))
            forgotten.push_back(address);
    }
    for (const QString &address : ended)
        if (const auto it = m_entries.find(address); it != m_entries.end())
            endBurst(address, *it->second);
    for (const QString &address : forgotten)
        m_entries.erase(address);
    if (m_entries.empty())
        m_sweep.stop();
}
