#pragma once

#include "net/core/ConnectionShares.h"
#include "net/core/Ports.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

class PeerServer;
class PeerSocket;
class QSslSocket;
struct Timings;

// The secure port's side of every connection it accepts: once the TLS
// handshake is done, it reads the line that names the plain port and hands
// the connection to that port's service, as if it had arrived there. The
// services keep one copy of their protocol.
class SecureDoor : public QObject
{
    Q_OBJECT
public:
    // A service on the window's thread takes the connection as it takes its own port's.
    using Take = std::function<void(PeerSocket *)>;
    // A service of worker threads takes the socket (no parent, on this
    // thread, to be moved to its worker) and the connection's place in the
    // secure port's share. It is called on a turn of the event loop of its
    // own, where the socket is free to move: no signal of it under way, no
    // receiver left connected.
    using TakeBlocking = std::function<void(std::unique_ptr<QSslSocket>, ConnectionHold)>;

    SecureDoor(PeerServer &server, const Timings &timings, QObject *parent = nullptr);

    // Which ports stand open behind the door: a port whose own listener is
    // closed (the board while it does not run, the NetWork ports of a
    // private copy) is closed here too.
    void setOpen(std::function<bool(Port)> isOpen) { m_isOpen = std::move(isOpen); }
    void serve(Port port, Take take) { m_take.insert(port, std::move(take)); }
    void serveBlocking(Port port, TakeBlocking take) { m_takeBlocking.insert(port, std::move(take)); }

    // One accepted connection, its handshake under way.
    void accepted(PeerSocket *socket);

private:
    void readPreamble(PeerSocket *socket);
    void handOver(PeerSocket *socket, const TakeBlocking &take);

    PeerServer &m_server;
    const Timings &m_timings;
    std::function<bool(Port)> m_isOpen;
    QHash<Port, Take> m_take;
    QHash<Port, TakeBlocking> m_takeBlocking;
};
