#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <optional>

// The reverse proxies or load balancers in front of the directory: for a
// connection from one of them, the caller is the address it put in
// X-Forwarded-For; for any other connection the header means nothing, so
// that nobody can name the address they check in from.
class TrustedProxies
{
public:
    TrustedProxies() = default;
    explicit TrustedProxies(const QList<QHostAddress> &proxies);

    bool contains(const QHostAddress &peer) const;
    bool isEmpty() const { return m_proxies.isEmpty(); }

    // The caller of a request that came from `peer` with these
    // X-Forwarded-For headers, in the order sent: the peer itself unless it
    // is trusted; else the last address of the header that is not a trusted
    // proxy (each proxy appends the address it took the request from), or
    // the peer when there is none. Nothing when that entry is no address.
    std::optional<QHostAddress> caller(const QHostAddress &peer, const QList<QByteArray> &forwardedFor) const;

private:
    QList<QHostAddress> m_proxies;
};
