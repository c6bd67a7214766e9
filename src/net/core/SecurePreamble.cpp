/*
 * Writes and reads the text line that opens a secure connection, and holds the level this process
 * names in it. A caller sends what `build` makes; the accepting side waits until `isComplete` says
 * so, then lets `parse` judge the bytes. The level is the one shared state here, atomic because
 * threads read it as they connect.
 */
#include "net/core/SecurePreamble.h"

#include <QList>

#include <algorithm>
#include <atomic>

namespace SecurePreamble {

namespace {
std::atomic<int> calling{Level};
}

int callingLevel()
{
    return calling.load();
}

void setCallingLevel(int level)
{
    calling.store(std::clamp(level, PlainLevel, Level));
}

QByteArray build(Port port, int level)
{
    return QByteArray::number(int(port)) + ' ' + QByteArray::number(level) + '\n';
}

QByteArray protocolName(int level)
{
    return "orvane/" + QByteArray::number(level);
}

bool isComplete(const QByteArray &bytes)
{
    // The length test ends the wait for a newline that never comes: 17 bytes without one count as
    // complete, and `parse` then refuses them.
    return bytes.contains('\n') || bytes.size() > MaxLength;
}

std::optional<Line> parse(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0 || end > MaxLength)
        return std::nullopt;
    const QList<QByteArray> parts = bytes.left(end).split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    bool portOk = false;
    bool levelOk = false;
    const int number = parts[0].toInt(&portOk);
    const int level = parts[1].toInt(&levelOk);
    // Digits only: no sign, no white space, no leading zeros, which toInt would take.
    for (const QByteArray &part : parts) {
        // The '0' test refuses a bare "0" as well as "0715".
        if (part.isEmpty() || part.size() > 5 || part[0] == '0')
            return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9')
                return std::nullopt;
    }
    if (!portOk || !levelOk || level < 1)
        return std::nullopt;
    // A level above our own passes, so "715 9" gives level 9; settleProtocolLevel lowers it later.
    for (Port port : {Port::Control, Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing,
                      Port::Board})
        if (number == int(port))
            return Line{port, level};
    return std::nullopt;
}

} // namespace SecurePreamble
