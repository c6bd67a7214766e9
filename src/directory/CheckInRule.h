#pragma once

#include <QByteArray>
#include <QHostAddress>

// Which address a caller may have listed. A copy lists the address it calls
// from; a copy behind a router reports its private address instead, and the
// router's address may speak for one such copy at a time. Addresses that no
// copy can be reached at are never listed, nor a loopback address that
// someone off this machine names.
class CheckInRule
{
public:
    // One copy behind a router at a time: a newer claim replaces the older.
    static constexpr int ClaimsPerCaller = 1;
    // Copies on the directory's own machine check in over loopback without
    // binding to their own address, so one loopback caller speaks for a few.
    static constexpr int ClaimsPerLoopbackCaller = 8;

    struct Verdict
    {
        enum class Kind { Refused, Own, Claim };
        Kind kind = Kind::Refused;
        // For a claim: the caller as the store keys it, and how many of its
        // claims are kept, the most recent.
        QByteArray claimant;
        int claimsKept = 0;
    };

    static Verdict judge(const QHostAddress &caller, quint32 claimed);

    // Never listed: 0.0.0.0/8, multicast, the reserved block with the
    // broadcast address, and 127.0.0.1, which every copy takes for itself.
    static bool isListable(quint32 address);
    // Addresses of home and carrier networks, and link-local ones.
    static bool isPrivate(quint32 address);
    static bool isLoopback(quint32 address) { return address >> 24 == 127; }
    // An IPv4 caller by its address; an IPv6 one by its /64, which one
    // subscriber usually holds whole.
    static QByteArray callerKey(const QHostAddress &caller);
    // IPv4 callers reaching a dual-stack listener come as mapped IPv6.
    static QHostAddress plain(const QHostAddress &address);
};
