#pragma once

#include "net/core/Greeting.h"
#include "net/core/IdentityClaims.h"
#include "net/core/RecordTree.h"

#include <QHash>
#include <QObject>

#include <functional>

class CopyContext;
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

    explicit Presence(const CopyContext &copy, QObject *parent = nullptr);

    // Where an identifier claimed from a new address is checked: a greeting
    // of the old address, and the address a download remembers for it.
    struct ClaimSources {
        std::function<void(const QString &address, std::function<void(const QByteArray &machineId)> answered)> probe;
        std::function<QString(const QString &machineId)> rememberedAddress;
    };
    void setClaimSources(ClaimSources sources) { m_sources = std::move(sources); }

    // A connection accepted on the control port (715).
    void accepted(PeerSocket *socket);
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
                                 QObject *connection = nullptr, const QString &keyprint = {});

    // Records a peer as recordPeer does once its identifier may be
    // believed: at once when the identifier is new or known at `address`,
    // after a probe of the old address when it is known elsewhere.
    // `keyprint`: what the peer showed, when the greeting came through TLS;
    // pinned at once for a user met.
    void admitPeer(const Greeting::Fields &fields, const QString &address, int status, Source source,
                   QObject *connection = nullptr, const QString &keyprint = {});
    IdentityClaims &claims() { return *m_claims; }

    static QString padded(const QString &nickname);

Q_SIGNALS:
    // A user seen for the first time: the windows flash the icon.
    void newUserAnnounced(const QString &nickname);
    // A user greeted or answered: its pending downloads may resume.
    void userReachable(const QString &machineId);
    // A user whose key is pinned greeted in plain text (a restarted copy
    // that does not know us yet): it is greeted back through TLS instead.
    void pinnedUserGreetedPlainly(const QString &address);

private:
    void ss_majorClientRead(PeerSocket *socket);
    void dispatch(PeerSocket *socket, RecordTree::Node *sender, const QByteArray &text);
    void onPoll(PeerSocket *socket, RecordTree::Node *sender);
    void onLinkPoolFull(RecordTree::Node *sender);
    void onSearch(PeerSocket *socket, RecordTree::Node *sender, const QByteArray &text);

    const CopyContext &m_copy;
    QHash<QByteArray, RequestHandler> m_handlers;
    ClaimSources m_sources;
    IdentityClaims *m_claims;
};
