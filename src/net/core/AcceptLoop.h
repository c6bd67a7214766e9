#pragma once

#include <QObject>

#include <functional>

class PeerSocket;
class QTcpServer;

// Hands each connection `server` accepts, as the PeerSocket every listener
// of a copy makes, to `take`, for as long as `context` lives. The one accept
// loop of the ports served on the window's thread.
void serveConnections(QTcpServer &server, QObject *context, std::function<void(PeerSocket *)> take);
