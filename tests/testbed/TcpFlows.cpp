#include "testbed/TcpFlows.h"

#include <algorithm>

namespace {

constexpr qsizetype EthernetHeader = 14;
constexpr quint16 Ipv4 = 0x0800;
constexpr quint16 Ipv6 = 0x86dd;
constexpr uchar Tcp = 6;

quint16 read16(QByteArrayView b, qsizetype at)
{
    return quint16(uchar(b[at]) << 8 | uchar(b[at + 1]));
}

// What one IP packet holds for TCP: its two addresses and the segment
// (header and data); both empty when it holds none.
struct Carried {
    QByteArrayView addresses;
    QByteArrayView segment;
};

Carried overIpv4(QByteArrayView ip)
{
    if (ip.size() < 20 || uchar(ip[0]) >> 4 != 4)
        return {};
    const qsizetype header = (ip[0] & 0x0f) * 4;
    qsizetype length = read16(ip, 2);
    if (length == 0) // a segment past 64 KiB states no length
        length = ip.size();
    const bool fragment = (read16(ip, 6) & 0x3fff) != 0;
    if (header < 20 || length > ip.size() || length < header || uchar(ip[9]) != Tcp || fragment)
        return {};
    return {ip.sliced(12, 8), ip.sliced(header, length - header)};
}

// Only TCP straight after the fixed header: lo's own traffic carries no
// extension headers.
Carried overIpv6(QByteArrayView ip)
{
    if (ip.size() < 40 || uchar(ip[0]) >> 4 != 6 || uchar(ip[6]) != Tcp)
        return {};
    qsizetype length = read16(ip, 4);
    if (length == 0) // a jumbogram states its length elsewhere
        length = ip.size() - 40;
    if (40 + length > ip.size())
        return {};
    return {ip.sliced(8, 32), ip.sliced(40, length)};
}

} // namespace

void TcpFlows::add(QByteArrayView frame)
{
    if (frame.size() < EthernetHeader)
        return;
    const quint16 type = read16(frame, 12);
    const QByteArrayView ip = frame.sliced(EthernetHeader);
    const Carried carried = type == Ipv4 ? overIpv4(ip) : type == Ipv6 ? overIpv6(ip) : Carried{};
    const QByteArrayView tcp = carried.segment;
    if (tcp.size() < 20)
        return;
    const qsizetype header = (uchar(tcp[12]) >> 4) * 4;
    if (header < 20 || header >= tcp.size())
        return;
    const QByteArrayView data = tcp.sliced(header);

    // A flow is its two addresses and two ports, as they stand in the headers.
    const QByteArray key = carried.addresses.toByteArray() + tcp.first(4).toByteArray();
    auto it = m_index.constFind(key);
    if (it == m_index.cend()) {
        it = m_index.insert(key, m_flows.size());
        m_flows.append(Flow{read16(tcp, 0), read16(tcp, 2), {}, 0});
    }
    Flow &flow = m_flows[*it];
    // A retransmission repeats bytes already taken, often only a segment's
    // tail: kept twice, they could cut a text sent once in two.
    const quint32 sequence = quint32(read16(tcp, 4)) << 16 | read16(tcp, 6);
    qsizetype taken = 0;
    if (!flow.payload.isEmpty()) {
        taken = qint32(flow.next - sequence); // wraps with the sequence numbers
        if (taken >= data.size())
            return;
        taken = std::max<qsizetype>(taken, 0);
    }
    flow.payload.append(data.sliced(taken));
    flow.next = sequence + quint32(data.size());
}

QByteArray TcpFlows::payload(quint16 port) const
{
    QByteArray all;
    for (const Flow &flow : m_flows)
        if (flow.on(port))
            all += flow.payload;
    return all;
}

bool TcpFlows::contains(QByteArrayView needle, quint16 port) const
{
    return std::any_of(m_flows.cbegin(), m_flows.cend(),
                       [&](const Flow &flow) { return flow.on(port) && flow.payload.contains(needle); });
}
