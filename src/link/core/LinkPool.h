#pragma once

#include <QList>
#include <QObject>

class PeerSocket;

// The ten outgoing link connections of a private copy, made at Start and
// kept for the whole run. A connection's Mark is 0 while it is free.
class LinkPool : public QObject
{
    Q_OBJECT
public:
    static constexpr int Size = 10;

    explicit LinkPool(QObject *parent = nullptr);

    void CreateLinkPool();
    const QList<PeerSocket *> &connections() const { return m_connections; }
    PeerSocket *firstFree() const;

Q_SIGNALS:
    // One of the pool's connections, made once: watch it.
    void connectionMade(PeerSocket *socket);

private:
    QList<PeerSocket *> m_connections;
};
