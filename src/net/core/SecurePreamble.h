#pragma once

#include "net/core/Ports.h"

#include <QByteArray>

#include <optional>

// The one line a connecting copy sends first on the secure port, once the
// handshake is done: the plain port it stands for and the protocol level it
// speaks, "715 1\n". From then on the bytes are those of that port.
namespace SecurePreamble {

// The level this program speaks.
constexpr int Level = 1;
// A line longer than this is no preamble.
constexpr int MaxLength = 16;

struct Line {
    Port port;
    int level = Level;
};

QByteArray build(Port port, int level = Level);
// Takes the line from the front of `bytes` (what came first on the
// connection, the newline included). Nothing when the bytes are not a
// preamble, or not yet all of one: see `isComplete`.
std::optional<Line> parse(const QByteArray &bytes);
// True once `bytes` hold a whole line, or more than any line can be.
bool isComplete(const QByteArray &bytes);

} // namespace SecurePreamble
