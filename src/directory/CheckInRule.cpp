#include "directory/CheckInRule.h"

namespace {

bool inBlock(quint32 address, quint32 block, int prefixLength)
{
    const quint32 mask = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
    return (address & mask) == block;
}

} // namespace

QHostAddress CheckInRule::plain(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

bool CheckInRule::isListable(quint32 address)
{
    return !inBlock(address, 0x00000000, 8)      // "this network"
           && !inBlock(address, 0xE0000000, 4)   // multicast
           && !inBlock(address, 0xF0000000, 4)   // reserved, with 255.255.255.255
           && address != 0x7F000001;
}

bool CheckInRule::isPrivate(quint32 address)
{
    return inBlock(address, 0x0A000000, 8)       // 10/8
           || inBlock(address, 0xAC100000, 12)   // 172.16/12
           || inBlock(address, 0xC0A80000, 16)   // 192.168/16
           || inBlock(address, 0x64400000, 10)   // 100.64/10, behind a carrier's router
           || inBlock(address, 0xA9FE0000, 16);  // 169.254/16
}

QByteArray CheckInRule::callerKey(const QHostAddress &caller)
{
    const QHostAddress address = plain(caller);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString().toLatin1();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString().toLatin1() + "/64";
}

CheckInRule::Verdict CheckInRule::judge(const QHostAddress &caller, quint32 claimed)
{
    const QHostAddress from = plain(caller);
    const bool loopbackCaller = from.isLoopback();
    if (!isListable(claimed) || (isLoopback(claimed) && !loopbackCaller))
        return {};
    bool isV4 = false;
    if (from.toIPv4Address(&isV4) == claimed && isV4)
        return {Verdict::Kind::Own, {}, 0};
    if (isPrivate(claimed) || isLoopback(claimed))
        return {Verdict::Kind::Claim, callerKey(from),
                loopbackCaller ? ClaimsPerLoopbackCaller : ClaimsPerCaller};
    return {};
}
