#pragma once

#include "net/core/RecordTree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

class CopyContext;
class Greeter;
class LinkPool;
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
    PollCycle(const CopyContext &copy, Greeter &greeter, LinkPool &linkPool, QObject *parent = nullptr);

    QTimer *tm_refresh() const { return m_refresh; }
    // The cycle runs every `ms` from now on, until stopped.
    void startRefresh(int ms);
    void stopRefresh();
    // The period of the cycle once started; 0 before.
    int refreshInterval() const { return m_refreshInterval; }
    void PollPeers();
    void SweepFavourites();
    void SweepOnline();

Q_SIGNALS:
    // The count line under the users tree, after a sweep.
    void usersStatusChanged(const QString &text);
    // A private copy's last reachable peer failed its poll or was swept:
    // nobody it knows answers any more.
    void peersLost();

private:
    // False when the program is ending and the cycle must stop.
    bool pollGroup(RecordTree::Node *group, bool skipFirst);
    void poll(RecordTree::Node *user);
    void cc_list_updaterConnect(PeerSocket *socket);
    void cc_list_updaterRead(PeerSocket *socket);
    void cc_list_updaterError(PeerSocket *socket);
    void sweep(RecordTree::Node *group, bool skipFirst);
    void greetLost();
    // Emits peersLost when a private copy had peers and none answers now.
    void checkPeersLeft();

    // A lost user's address is greeted for this many cycles; at most this many are kept.
    static constexpr int LostCycles = 20;
    static constexpr int MaxLost = 256;

    const CopyContext &m_copy;
    Greeter &m_greeter;
    LinkPool &m_linkPool;
    QTimer *m_refresh;
    int m_refreshInterval = 0;
    // Address -> cycles left to greet it.
    QHash<QString, int> m_lost;
    bool m_hadPeers = false;
};
