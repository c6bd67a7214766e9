#pragma once

#include <QString>
#include <QStringList>

// How a copy picks its own address and tells public from private.
namespace OwnAddress {

struct Choice {
    QString address;  // empty when the host has no address
    QString list;     // "/" + address for every address examined
};

// The last address that is neither 192.168.x nor 169.254.x (and longer than
// seven characters); else the last one. At most 11 are examined.
Choice SelectLocalAddress(const QStringList &hostAddresses);

// The IPv4 addresses of the interfaces that are up, loopback left out unless
// nothing else is there.
QStringList hostAddresses();

bool IsPrivateAddress(const QString &address);

} // namespace OwnAddress
