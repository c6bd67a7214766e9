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
        const QString address = hostAddresses.at(i).left(15);
        choice.list += QLatin1Char('/') + address;
        last = address;
        const QString head = address.left(7);
        if (head != QLatin1String("192.168") && head != QLatin1String("169.254") && address.size() > 7)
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
    return real.isEmpty() ? loopback : real;
}

bool IsPrivateAddress(const QString &address)
{
    const QString head = address.left(7);
    if (head == QLatin1String("127.0.0") || head == QLatin1String("192.168")
        || head == QLatin1String("169.254"))
        return true;
    if (address.startsWith(QLatin1String("172.")) && address.size() >= 7
        && address.at(6) == QLatin1Char('.')) {
        bool ok = false;
        const int second = address.mid(4, 2).toInt(&ok);
        return ok && second > 15 && second < 32;
    }
    return false;
}

} // namespace OwnAddress
