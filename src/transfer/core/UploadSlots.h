#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include <map>

// Who holds the upload slots on port 721, and who gets the next one. The ui
// thread's bookkeeping only: it decides, the service acts.
//
// At most `max_up` connections hold a slot, those still waiting for their
// request included. An address holding no slot is served before an address
// that already holds one:
// - when every slot is taken, it takes a slot from an address holding
//   several, from a connection of that address that has not yet been
//   admitted (so no running upload is cut);
// - when it has to be refused all the same, it is remembered as waiting for
//   a while (a refused downloader asks again later), and meanwhile an
//   address that already holds a slot is refused further ones, so that the
//   next slot freed goes to the waiting one;
// - an address whose connection ran out of time for its request is refused
//   for a while as long as another address waits, so that it cannot take the
//   slot it lost again at once.
class UploadSlots
{
public:
    struct Decision {
        bool granted = false;
        // A connection whose slot went to this one: it must end, sending
        // nothing more; 0 for none.
        quint64 evicted = 0;
    };

    // `waitingMemoryMs`: how long a refused address counts as waiting;
    // `lateMs`: how long an address that was late with its request stands back.
    UploadSlots(int waitingMemoryMs, int lateMs)
        : m_waitingMemoryMs(waitingMemoryMs)
        , m_lateMs(lateMs)
    {
    }

    Decision take(quint64 id, const QString &address, int maxUp);
    // The connection's request was admitted: its slot is no longer taken away.
    void admitted(quint64 id);
    // The connection's request did not come in time; call before release().
    void lateRequest(quint64 id);
    // The connection ended (or was refused); unknown ids are ignored.
    void release(quint64 id) { m_slots.erase(id); }

    int held() const { return int(m_slots.size()); }
    int heldBy(const QString &address) const;
    bool holds(quint64 id) const { return m_slots.count(id) > 0; }

private:
    struct Slot {
        QString address;
        bool admitted = false;
    };

    void forgetExpired();
    quint64 surplusUnadmitted() const;

    // By id, so the oldest connection comes first.
    std::map<quint64, Slot> m_slots;
    QHash<QString, QDeadlineTimer> m_waiting;
    QHash<QString, QDeadlineTimer> m_late;
    int m_waitingMemoryMs;
    int m_lateMs;
};
