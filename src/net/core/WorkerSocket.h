#pragma once

#include <QHostAddress>
#include <QString>

#include <functional>

class QAbstractSocket;

// Helpers for the sockets of worker threads, which block instead of running
// an event loop.

// Connects a socket owned by a worker thread, waiting at most `timeoutMs`
// and giving up early as soon as `giveUp` says so (checked every
// `sliceMs`). Connects from `bindAddress` when it is set, so that peers see
// the copy's chosen address; never through a proxy. True once connected.
bool connectBlocking(QAbstractSocket &socket, const QHostAddress &bindAddress, const QString &host, quint16 port,
                     int timeoutMs, int sliceMs, const std::function<bool()> &giveUp);

// Who is on the other end of an accepted connection, before a socket object
// takes it over; null when that cannot be told.
QHostAddress peerAddressOf(qintptr descriptor);

// Closes an accepted descriptor that no socket object could take over.
void closeDescriptor(qintptr descriptor);
