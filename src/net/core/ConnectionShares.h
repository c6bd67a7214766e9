#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>

#include <memory>

// A place held by one open connection; it is given back when the last copy
// goes, on whatever thread that happens (a transfer's worker, say).
using ConnectionHold = std::shared_ptr<const void>;

// The open connections of one port, counted per source address and bounded,
// so that one address cannot take a port's connections from the others.
class ConnectionShares : public std::enable_shared_from_this<ConnectionShares>
{
public:
    static std::shared_ptr<ConnectionShares> create(int perAddress);

    // A place for a connection from `address`; null once the address holds its share.
    ConnectionHold take(const QHostAddress &address);
    int held(const QHostAddress &address) const;
    int perAddress() const { return m_perAddress; }

private:
    explicit ConnectionShares(int perAddress);
    void giveBack(const QHostAddress &address);

    const int m_perAddress;
    mutable QMutex m_mutex;
    QHash<QHostAddress, int> m_held;
};
