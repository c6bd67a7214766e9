#pragma once

#include <QObject>

class LinkPool;
class Node;
class PeerSocket;

// The member side of the NetWork link: what a private copy does on the
// links its pool opened to public copies that invited it. Requests come in
// over the link and are answered on it.
class LinkMember : public QObject
{
    Q_OBJECT
public:
    LinkMember(Node &node, LinkPool &pool);

Q_SIGNALS:
    // "<CHT>": the public user of node `userNode` asks to be called for a chat.
    void chatCallRequested(quint64 userNode);

private:
    void watch(PeerSocket *socket);
    void c_golanConnect(PeerSocket *socket);
    void c_golanRead(PeerSocket *socket);
    void free(PeerSocket *socket);

    Node &m_node;
    LinkPool &m_pool;
};
