#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>

// Asks the home router to forward ports to this host: UPnP IGD first, then
// NAT-PMP. Every call blocks, so it runs off the window's thread, and each
// is bounded by the time it is given (a router that never answers costs
// that much and no more). The external port is the internal one: peers dial
// the fixed numbers. One object keeps the router it found and the mappings
// it made, for the renewals and the removal.
class RouterClient
{
public:
    struct Answer {
        enum class Kind {
            Mapped,   // every port mapped; externalAddress known
            NoRouter, // neither protocol answered
            Refused,  // the router refused `port` (`holder`: who has it, when told)
            Failed,   // a router answered but something else went wrong (`reason`)
        };
        Kind kind = Kind::NoRouter;
        QString protocol; // "UPnP" or "NAT-PMP"
        QString externalAddress;
        QList<quint16> mapped;
        quint16 port = 0;
        QString holder;
        QString reason;
    };

    RouterClient();
    ~RouterClient();
    RouterClient(const RouterClient &) = delete;
    RouterClient &operator=(const RouterClient &) = delete;

    // Maps every port to this host for `leaseSeconds`, all or none: when one
    // is refused, those mapped before it are removed again. `localAddress`
    // (may be empty) is the interface the router is looked for on.
    Answer map(const QList<quint16> &ports, const QString &localAddress, int leaseSeconds,
               std::chrono::milliseconds budget);
    // Asks the same router for the same ports again, before their lease ends.
    Answer renew(int leaseSeconds, std::chrono::milliseconds budget);
    // Removes every mapping this object made; true when the router took each
    // removal (or nothing was mapped).
    bool unmap(std::chrono::milliseconds budget);
    // Ports mapped now.
    QList<quint16> mapped() const;

private:
    struct Upnp;
    struct Natpmp;
    std::unique_ptr<Upnp> m_upnp;
    std::unique_ptr<Natpmp> m_natpmp;
    QList<quint16> m_ports;
    QString m_localAddress;
};
