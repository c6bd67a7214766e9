#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

// Slows the guessing of the private-folder password, per address the tries
// come from. Tries from one address are judged one at a time, whatever
// connection or link they came on. The first FreeTries wrong passwords cost
// nothing; after them each try waits its turn: the base wait, doubled for
// every further wrong password, at most MaxWaitFactor times the base. A
// right password waits exactly as long as a wrong one would (the answer's
// time tells nothing) and ends the count. Other addresses are not slowed.
//
// Wrong passwords are reported per burst rather than per try: a burst ends
// when a right password comes, when the address has had nothing to judge
// for QuietFactor base waits, and, for one that goes on, every
// LongBurstFactor base waits.
class PasswordBrake : public QObject
{
    Q_OBJECT
public:
    static constexpr int FreeTries = 3;
    static constexpr int MaxWaitFactor = 60;
    static constexpr int QuietFactor = 2;
    static constexpr int LongBurstFactor = 600;
    // An address with no wrong password for this many base waits starts afresh.
    static constexpr int ForgetFactor = 900;
    // Bounds: addresses remembered, and tries waiting per address and in all.
    static constexpr int MaxAddresses = 4096;
    static constexpr int MaxWaitingPerAddress = 256;
    static constexpr int MaxWaiting = 8192;

    explicit PasswordBrake(int baseWaitMs, QObject *parent = nullptr);
    ~PasswordBrake() override;

    // The wait before a try once `wrong` wrong passwords have come.
    static qint64 waitAfter(int wrong, qint64 baseWaitMs);

    // Queues a try from `address`; `attempt` runs on this thread in its turn
    // (never within this call), unless `owner` has gone by then. False, and
    // nothing queued, when too many tries wait already.
    bool submit(const QString &address, QObject *owner, std::function<void()> attempt);
    // What a running attempt found. `who` names the requester in the log.
    void wrong(const QString &address, const QString &who);
    void right(const QString &address);

    int addresses() const { return int(m_entries.size()); }

Q_SIGNALS:
    // A burst of wrong passwords from one address has ended.
    void burstEnded(const QString &who, const QString &address, int wrongTries);

private:
    struct Try {
        QPointer<QObject> owner;
        bool hadOwner = false;
        std::function<void()> attempt;
    };
    struct Entry {
        std::deque<Try> waiting;
        QTimer turn; // the wait of the try at the head
        bool running = false;
        int wrong = 0;
        qint64 lastActive = 0;
        int burst = 0;
        QString burstWho;
        qint64 burstStarted = 0;
    };
    using Entries = std::unordered_map<QString, std::unique_ptr<Entry>>;

    Entry *entryFor(const QString &address);
    bool makeRoom();
    bool isIdle(const Entry &entry) const;
    void schedule(Entry &entry);
    void takeTurn(const QString &address);
    void endBurst(const QString &address, Entry &entry);
    void dropOwner(QObject *owner);
    void sweep();

    const qint64 m_base;
    QElapsedTimer m_clock;
    Entries m_entries;
    int m_waiting = 0;
    QSet<QObject *> m_watched;
    QTimer m_sweep;
};
