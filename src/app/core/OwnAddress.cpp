/*
 * Gathers this machine's IPv4 addresses and picks one as its own. Order matters throughout:
 * hostAddresses() keeps the order in which the interfaces are enumerated, and SelectLocalAddress()
 * lets a later entry replace an earlier one. IsPrivateAddress() judges the text alone and makes no
 * network call.
 */
#include "app/core/OwnAddress.h"

#include <QNetworkInterface>

namespace OwnAddress {

Choice SelectLocalAddress(const QStringList &hostAddresses)
{
    Choice choice;
    QString lastPublic;
    QString last;
    const qsizetype examined = std::min<qsizetype>(hostAddresses.size(), 11);
    for (qsizetype i = 0; i < examined; ++i) {
        // Fifteen characters are the longest dotted IPv4 text (four groups of three digits and
        // three dots); anything beyond is cut.
        const QString address = hostAddresses.at(i).left(15);
        choice.list += QLatin1Char('/') + address;
        last = address;
        if (!IsPrivateAddress(address) && address.size() > 7)
            lastPublic = address;
    }
    choice.address = lastPublic.isEmpty() ? last : lastPublic;
    return choice;
}

QStringList hostAddresses()
{
    QStringList real;
    QStringList loopback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            (ip.isLoopback() ? loopback : real).append(ip.toString());
        }
    }
    // Loopback is a fallback for a machine with no other IPv4 address up; with neither, the list
    // is empty and so is the choice made from it.
    return real.isEmpty() ? loopback : real;
}

bool IsPrivateAddress(const QString &address)
{
    const QString head = address.left(7);
    if (head == QLatin1String("127.0.0") || head == QLatin1String("192.168")
        || head == QLatin1String("169.254"))
        return true;
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return false;
    bool firstOk = false;
    bool secondOk = false;
    const int first = parts.at(0).toInt(&firstOk);
    const int second = parts.at(1).toInt(&secondOk);
    // Text that does not begin with two numbers counts as not private. For the ranges below, 172
    // with 31 is private and 172 with 32 is not.
    if (!firstOk || !secondOk || parts.at(1).size() > 3)
        return false;
    // 10/8 and 172.16/12 are private ranges; 100.64/10 is the carriers'
    // shared range behind their translators: none is reachable from outside.
    return first == 10 || (first == 172 && second >= 16 && second < 32) || (first == 100 && second >= 64 && second < 128);
}

} // namespace OwnAddress
