#pragma once

#include <QtGlobal>

// The fixed ports every copy listens on and connects to. A port offset,
// shared by every copy of one network, moves all of them together.
enum class Port : quint16 {
    Control = 715,      // presence, polls, search, info card, express messages
    Link = 717,         // the NetWork link, public copies only
    Chat = 719,
    Transfer = 721,     // downloads from on-line users
    LinkTransfer = 722, // reversed NetWork transfers, public copies only
    Listing = 724,      // folder listings
    Board = 1027,       // the Local Board, while it runs
    Secure = 1029,      // TLS between Orvane copies, standing for any of the above
};

inline quint16 portNumber(Port port, int offset)
{
    return quint16(int(port) + offset);
}
