#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class EventLog;
class UsersTree;

// Guards the users' identities. A greeting or an answer names an identifier
// that anyone can copy from a listing or a search answer, so an identifier
// known at one address is not moved to another on its word alone: the old
// address is asked first, and while it still answers as that identifier the
// newcomer stays a stranger. The own identifier is never taken by anyone.
class IdentityClaims : public QObject
{
    Q_OBJECT
public:
    struct Setup {
        std::function<QString()> ownId;
        int holdMs = 60000;         // after a refused claim, the same claim is refused unasked this long
        // Greets an address and tells the identifier its answer named
        // (empty: no answer); the answer is recorded as any answer is.
        std::function<void(const QString &address, std::function<void(const QByteArray &machineId)> answered)> probe;
        // Where an identifier without a user node was last known (its downloads), else empty.
        std::function<QString(const QString &machineId)> rememberedAddress;
    };

    IdentityClaims(UsersTree &users, EventLog &log, Setup setup, QObject *parent = nullptr);

    // A peer at `address` says it is `machineId`: `record` runs now when
    // nothing speaks against it, later when the identifier's old address
    // turned out to be gone, never when that address still answers.
    void admit(const QString &machineId, const QString &nickname, const QString &address,
               std::function<void()> record);

    // Whether a probe of `machineId`'s old address is under way.
    bool probing(const QString &machineId) const { return m_probes.contains(machineId); }

private:
    struct Probe {
        QString oldAddress;
        QString newAddress;
        QString nickname;
        std::function<void()> record;
    };
    // The address that an identifier is held at now, and whether a probe
    // can tell whether it is still there (a peer that reaches us but that we
    // cannot reach is judged by whether it has spoken lately instead).
    struct Holder {
        QString address;
        bool silentlyPresent = false;
    };
    Holder holderOf(const QString &machineId) const;
    void settle(const QString &machineId, bool oldAnswered);
    void logRefusal(const QString &machineId, const Probe &probe);
    // Whether this claim was refused a moment ago, and remembering that it was.
    bool refusedLately(const QString &machineId, const QString &address) const;
    void rememberRefusal(const QString &machineId, const QString &address);

    UsersTree &m_users;
    EventLog &m_log;
    Setup m_setup;
    QHash<QString, Probe> m_probes;
    // identifier + " " + claiming address -> when a refusal of that claim ends.
    QHash<QString, qint64> m_refused;
};
