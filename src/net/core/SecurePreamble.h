#pragma once

#include "net/core/Ports.h"

#include <QByteArray>

#include <optional>

// The one line a connecting copy sends first on the secure port, once the
// handshake is done: the plain port it stands for and the protocol level it
// speaks, "715 2\n". From then on the bytes are those of that port, at that
// level. Level 1 is the plain protocol's bytes; level 2 writes whole 64-bit
// sizes and checks every download's content. Both sides offer their highest
// level in the handshake (ALPN); the line names the highest level the caller
// speaks, and the connection speaks the lower of that and what the handshake
// agreed on.
namespace SecurePreamble {

// The highest level this program speaks.
constexpr int Level = 2;
// The plain protocol's bytes: a plain connection, or a secure one that agreed on nothing more.
constexpr int PlainLevel = 1;
// Whole 64-bit sizes, and content checked against its source.
constexpr int CheckedLevel = 2;
// A line longer than this is no preamble.
constexpr int MaxLength = 16;

struct Line {
    Port port;
    int level = Level;
};

// The level this process names when it calls: `Level`, unless a benchmark
// holds it lower to measure what a level costs. Safe from any thread.
int callingLevel();
void setCallingLevel(int level);

QByteArray build(Port port, int level);
// What the handshake offers for `level`: "orvane/2".
QByteArray protocolName(int level);
// Takes the line from the front of `bytes` (what came first on the
// connection, the newline included). Nothing when the bytes are not a
// preamble, or not yet all of one: see `isComplete`.
std::optional<Line> parse(const QByteArray &bytes);
// True once `bytes` hold a whole line, or more than any line can be.
bool isComplete(const QByteArray &bytes);

} // namespace SecurePreamble
