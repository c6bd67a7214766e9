#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

// A connection made for one exchange with a peer, with the fields that every
// handler of that exchange shares. Nodes and rows are named by id, not by
// pointer: a node may be deleted while a connection still names it.
class PeerSocket : public QTcpSocket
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

    // Connects from `localAddress` when it is set (so that peers see the
    // copy's chosen address), else from any address. Errors never throw
    // or show anything: they surface only as errorOccurred.
    void connectFrom(const QHostAddress &localAddress, const QString &host, quint16 port);
    bool isUp() const { return state() == QAbstractSocket::ConnectedState; }
    // Closes and frees the connection once the current event has returned.
    void release();
};
