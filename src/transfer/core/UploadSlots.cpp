#include "transfer/core/UploadSlots.h"

UploadSlots::Decision UploadSlots::take(quint64 id, const QString &address, int maxUp)
{
    Decision decision;
    forgetExpired();
    const bool holdsOne = heldBy(address) > 0;
    if (m_late.contains(address) && !m_waiting.isEmpty()) {
        // Refused, but not counted as waiting: it had its turn.
    } else if (held() < maxUp) {
        // A further slot for one address only while nobody else is waiting;
        // an address is remembered only while it holds none, so every one
        // remembered is another.
        decision.granted = !holdsOne || m_waiting.isEmpty();
    } else if (!holdsOne) {
        decision.evicted = surplusUnadmitted();
        decision.granted = decision.evicted != 0;
        if (decision.granted)
            m_slots.erase(decision.evicted);
        else
            m_waiting.insert(address, QDeadlineTimer(m_waitingMemoryMs));
    }
    if (decision.granted) {
        m_waiting.remove(address);
        m_slots.emplace(id, Slot{address, false});
    }
    return decision;
}

void UploadSlots::admitted(quint64 id)
{
    const auto it = m_slots.find(id);
    if (it != m_slots.end())
        it->second.admitted = true;
}

int UploadSlots::heldBy(const QString &address) const
{
    int count = 0;
    for (const auto &[id, slot] : m_slots)
        count += slot.address == address ? 1 : 0;
    return count;
}

void UploadSlots::lateRequest(quint64 id)
{
    const auto it = m_slots.find(id);
    if (it != m_slots.end())
        m_late.insert(it->second.address, QDeadlineTimer(m_lateMs));
}

void UploadSlots::forgetExpired()
{
    // Addresses come and go; only those of the last while are kept.
    for (QHash<QString, QDeadlineTimer> *record : {&m_waiting, &m_late}) {
        for (auto it = record->begin(); it != record->end();) {
            if (it.value().hasExpired())
                it = record->erase(it);
            else
                ++it;
        }
    }
}

quint64 UploadSlots::surplusUnadmitted() const
{
    // The oldest connection not yet admitted, of the address holding most.
    quint64 chosen = 0;
    int most = 1;
    for (const auto &[id, slot] : m_slots) {
        if (slot.admitted)
            continue;
        const int count = heldBy(slot.address);
        if (count > most) {
            most = count;
            chosen = id;
        }
    }
    return chosen;
}
