#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

// The TCP payloads in a run of captured frames, gathered per flow
// (one direction of one connection, in the order the segments came) so that
// a text cut across segments is still found whole. Bytes sent again are
// kept once; bytes never seen leave a gap the flow closes over.
class TcpFlows
{
public:
    // One frame as lo hands it over: an Ethernet header (zero addresses),
    // then the IP packet. Anything but TCP over IPv4 or IPv6 is passed over.
    void add(QByteArrayView frame);

    // The flows' payloads, the flows one after the other in the order they
    // first carried data; only those with `port` as source or destination
    // unless 0.
    QByteArray payload(quint16 port = 0) const;
    // Whether one flow holds `needle`; only a flow on `port` unless 0.
    bool contains(QByteArrayView needle, quint16 port = 0) const;

private:
    struct Flow {
        quint16 sourcePort = 0;
        quint16 destinationPort = 0;
        QByteArray payload;
        quint32 next = 0; // the sequence number that follows the payload

        bool on(quint16 port) const { return port == 0 || sourcePort == port || destinationPort == port; }
    };

    QList<Flow> m_flows;
    QHash<QByteArray, qsizetype> m_index; // a flow's addresses and ports to its place
};
