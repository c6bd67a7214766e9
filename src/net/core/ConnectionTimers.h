#pragma once

#include <functional>

class PeerSocket;
class QTimer;

// Timers that bound the life of a connection made at run time. Each is a
// child of its connection, so that freeing the connection frees the timer.
namespace ConnectionTimers {

constexpr int MaxTicks = 10;

// Ticks every `tickMs`; once the connection is up the timer alone goes and
// the connection lives on; at the tenth tick without a connection the
// connection is freed.
QTimer *attachConnectWatchdog(PeerSocket *socket, int tickMs);

// Frees the connection at the tenth tick, whatever it is doing.
QTimer *attachLinger(PeerSocket *socket, int tickMs);

// One shot: frees the connection and tells the owner that its time is up.
QTimer *attachSearchLifetime(PeerSocket *socket, int lifetimeMs, std::function<void()> expired);

} // namespace ConnectionTimers
