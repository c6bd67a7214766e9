#pragma once

#include "net/core/RecordTree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

class Node;
class PeerSocket;
class QTimer;

// Every refresh tick: poll each reachable user on its control port, then
// remove the users that stayed silent for three cycles. Users lost that way,
// and users whose poll failed, are greeted again each cycle for a while, so
// that two copies cut apart for minutes find each other once the cut ends.
class PollCycle : public QObject
{
    Q_OBJECT
public:
    explicit PollCycle(Node &node);

    QTimer *tm_refresh() const { return m_refresh; }
    void PollPeers();
    void SweepFavourites();
    void SweepOnline();

private:
    // False when the program is ending and the cycle must stop.
    bool pollGroup(RecordTree::Node *group, bool skipFirst);
    void poll(RecordTree::Node *user);
    void cc_list_updaterConnect(PeerSocket *socket);
    void cc_list_updaterRead(PeerSocket *socket);
    void cc_list_updaterError(PeerSocket *socket);
    void sweep(RecordTree::Node *group, bool skipFirst);
    void greetLost();

    // A lost user's address is greeted for this many cycles; at most this many are kept.
    static constexpr int LostCycles = 20;
    static constexpr int MaxLost = 256;

    Node &m_node;
    QTimer *m_refresh;
    // Address -> cycles left to greet it.
    QHash<QString, int> m_lost;
};
