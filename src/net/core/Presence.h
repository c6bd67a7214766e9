#pragma once

#include "net/core/Greeting.h"
#include "net/core/IdentityClaims.h"
#include "net/core/RecordTree.h"

#include <QHash>
#include <QObject>

#include <functional>

class Node;
class PeerSocket;

// The control port (715): greetings are answered and recorded; requests from
// known peers are dispatched by their tag. Also records the answers that our
// own greetings get.
class Presence : public QObject
{
    Q_OBJECT
public:
    // A request from a known sender, for the subsystem that serves its tag.
    using RequestHandler = std::function<void(PeerSocket *socket, RecordTree::Node *sender, const QByteArray &text)>;

    explicit Presence(Node &node);

    // Starts serving the control listener's connections.
    void attach();
    void setRequestHandler(const QByteArray &tag, RequestHandler handler);

    // The own greeting; the board field follows the rule of the side that sends it.
    QByteArray ownGreeting(bool asAnswer) const;

    // Adds or refreshes the node of a peer that greeted or answered. A
    // greeting comes with its `connection`: the greeter learns of this copy
    // only from the answer, and hangs up once it has read it; the user counts
    // as reachable (its downloads resume) when that connection has gone, so
    // that no request reaches it before it knows who asks.
    enum class Source { Greeting, Answer };
    RecordTree::Node *recordPeer(const Greeting::Fields &fields, const QString &address, int status, Source source,
                                 QObject *connection = nullptr);

    // Records a peer as recordPeer does once its identifier may be
    // believed: at once when the identifier is new or known at `address`,
    // after a probe of the old address when it is known elsewhere.
    void admitPeer(const Greeting::Fields &fields, const QString &address, int status, Source source,
                   QObject *connection = nullptr);
    IdentityClaims &claims() { return *m_claims; }

    static QString padded(const QString &nickname);

private:
    void ss_majorClientRead(PeerSocket *socket);
    void dispatch(PeerSocket *socket, RecordTree::Node *sender, const QByteArray &text);
    void onPoll(PeerSocket *socket, RecordTree::Node *sender);
    void onLinkPoolFull(RecordTree::Node *sender);
    void onSearch(PeerSocket *socket, RecordTree::Node *sender, const QByteArray &text);

    Node &m_node;
    QHash<QByteArray, RequestHandler> m_handlers;
    IdentityClaims *m_claims;
};
