#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QSslSocket>

#include "net/core/Ports.h"

// A connection made for one exchange with a peer, with the fields that every
// handler of that exchange shares. Nodes and rows are named by id, not by
// pointer: a node may be deleted while a connection still names it. A
// socket that came through the secure port (or dialled it) is encrypted;
// every other one passes its bytes through as they are.
class PeerSocket : public QSslSocket
{
    Q_OBJECT
public:
    explicit PeerSocket(QObject *parent = nullptr);

    quint64 UserNode = 0;
    quint64 FolderNode = 0;
    quint64 Row = 0;
    QByteArray PendingText;
    QString PeerName;
    quint8 Mark = 0;
    // The keyprint the peer showed on a secure connection; empty on a plain one.
    QString PeerKeyprint;

    // Connects from `localAddress` when it is set (so that peers see the
    // copy's chosen address), else from any address. Errors never throw
    // or show anything: they surface only as errorOccurred.
    void connectFrom(const QHostAddress &localAddress, const QString &host, quint16 port);
    // The same to a peer's secure port: the line naming `port` goes first
    // once the handshake is done (its configuration and key check set
    // beforehand); the connection then speaks the level the handshake agreed.
    void connectSecurely(const QHostAddress &localAddress, const QString &host, quint16 securePort, Port port);
    bool isUp() const { return state() == QAbstractSocket::ConnectedState; }
    // Fails a connection that may not be made, as a refused one fails: the
    // service sees errorOccurred once the current event has returned.
    void failLater(const QString &reason);
    // Dialled through the secure port.
    bool isSecureDial() const { return m_secureDial; }
    // Closes and frees the connection once the current event has returned.
    void release();

Q_SIGNALS:
    // An outgoing connection is ready for the exchange: connected, and on
    // the secure port its handshake done and the key the expected one.
    void ready();

private:
    bool m_secureDial = false;
    int m_namedLevel = 0; // the level the preamble named
};
