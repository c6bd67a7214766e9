#include "link/core/LinkPool.h"

#include "net/core/PeerSocket.h"

LinkPool::LinkPool(QObject *parent)
    : QObject(parent)
{
}

void LinkPool::CreateLinkPool()
{
    // A repeated Start after a failed discovery reuses the pool it made.
    if (!m_connections.isEmpty())
        return;
    for (int i = 0; i < Size; ++i) {
        m_connections.append(new PeerSocket(this));
        Q_EMIT connectionMade(m_connections.back());
    }
}

PeerSocket *LinkPool::firstFree() const
{
    for (PeerSocket *s : m_connections)
        if (s->Mark == 0)
            return s;
    return nullptr;
}
