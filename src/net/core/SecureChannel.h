#pragma once

#include "net/core/CopyIdentity.h"
#include "net/core/KnownPeers.h"
#include "net/core/Ports.h"
#include "net/core/SecureSocket.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <QString>

class EventLog;
class PeerSocket;
class QAbstractSocket;
class UsersTree;
struct NodeConfig;
struct Settings;

// Who this copy speaks to through TLS, and with which key. It owns the
// copy's identity and the keyprints pinned in known_peers, chooses the
// route of every outgoing connection (`dial`), and judges every request
// that names an identifier (`admits`): once a user's keyprint is pinned,
// nothing goes to that user in plain text and nothing in plain text is
// taken as that user's.
class SecureChannel : public QObject
{
    Q_OBJECT
public:
    // The "Encryption" setting.
    enum class Mode { Prefer, Require, Off };
    static Mode modeFrom(const QString &text);
    static QString modeName(Mode mode);

    // A greeting and its answer, a poll: how users are found and shown.
    // Under "require" these still go to a plain peer; nothing else does.
    enum class Purpose { Presence, Exchange };

    // What this copy knows of one user.
    enum class Standing { Unknown, Plain, Secure, KeyChanged };

    // The least time a probe gives a peer's secure port, whatever the timings' scale.
    static constexpr int ProbeMs = 5000;
    // Probes at once; more wait their turn.
    static constexpr int ProbeThreads = 4;
    // A probe sees the program ending at least this often.
    static constexpr int ProbeSliceMs = 50;


    SecureChannel(const NodeConfig &config, const Settings &settings, EventLog &log, UsersTree &users,
                  QObject *parent = nullptr);
    ~SecureChannel() override;

    // Loads (or makes) the identity and known_peers from the profile; the
    // lines returned tell the user what was damaged and set aside.
    QStringList load();

    Mode mode() const;
    // Listening and dialling securely: an identity, and encryption not off.
    bool isActive() const;
    const CopyIdentity &identity() const { return m_identity; }
    QString keyprint() const { return m_identity.keyprint(); }
    quint16 securePort() const;
    QSslConfiguration configuration() const;

    // Outgoing. The route to whoever is at `address` for `purpose`.
    SecureRoute routeTo(const QString &address, Purpose purpose = Purpose::Exchange) const;
    // Connects `socket` to `port` of `host` along its route: the plain port,
    // the secure port (the line naming `port` goes first, queued until the
    // handshake is done), or nowhere (the socket fails as refused).
    void dial(PeerSocket *socket, const QString &host, Port port, Purpose purpose = Purpose::Exchange);

    // A greeting to an address where no user is known goes through the
    // peer's secure port when it answers there: `look` tries it (off this
    // thread) and tells `done` the keyprint shown, empty when there is none
    // to try or nobody answered; `dialShown` then connects expecting that key.
    bool wantsLook(const QString &address) const;
    void look(const QString &address, QObject *context, std::function<void(const QString &keyprint)> done);
    void dialShown(PeerSocket *socket, const QString &host, Port port, const QString &keyprint);

    // Inbound. Whether a request that names `identifier`, on a connection
    // whose peer showed `keyprint` (empty: plain), may be taken as that
    // user's. A first keyprint shown is pinned; a refusal is logged.
    bool admits(const QString &identifier, const QString &address, const QString &keyprint,
                Purpose purpose = Purpose::Exchange);
    bool admits(const QString &identifier, const PeerSocket &socket, Purpose purpose = Purpose::Exchange);

    // `identifier`, pinned, spoke from `address` (in plain text, refused): a
    // connection to that address goes to its secure port with its key, even
    // while no user of the tree is there (a copy that started again and
    // does not know us yet is greeted back so).
    void expect(const QString &address, const QString &identifier);

    // A user first greeted, either way: its secure port is tried once.
    void probe(const QString &identifier, const QString &address);

    Standing standing(const QString &identifier) const;
    std::optional<KnownPeers::Pin> pinOf(const QString &identifier) const { return m_known.pinned(identifier); }
    // The keyprint a user showed that is not the one pinned.
    QString offeredKey(const QString &identifier) const { return m_offered.value(identifier); }
    // "Trust new key": the keyprint offered is pinned from now on.
    bool trustNewKey(const QString &identifier);

    // A worker thread's news, taken on this object's thread.
    void reportShownKey(const QString &identifier, const QString &address, const QString &keyprint);
    void reportFailure(const QString &identifier, const QString &address, const QString &reason);

Q_SIGNALS:
    // The lock, keyprint or standing of a user changed.
    void standingChanged(const QString &identifier);

private:
    QString identifierAt(const QString &address) const;
    // To the secure port, expecting `keyprint` (any, when empty).
    SecureRoute secureRoute(const QString &keyprint) const;
    QString nicknameOf(const QString &identifier, const QString &address) const;
    // A keyprint shown by `identifier`: pinned when first, else compared.
    bool takeShownKey(const QString &identifier, const QString &address, const QString &keyprint);
    void pinFirst(const QString &identifier, const QString &keyprint);
    void probed(const QString &identifier, const QString &address, const QString &keyprint);
    // Shakes hands with `address`'s secure port on the probes' pool; `done`
    // gets the keyprint shown (empty: none) on this object's thread.
    void handshake(const QString &address, std::function<void(const QString &keyprint)> done);
    void dialSecure(PeerSocket *socket, const QString &host, Port port, const SecureRoute &route);
    void secureFailed(const QString &identifier, const QString &address, const QString &reason);
    void warnPlain(const QString &identifier, const QString &address);

    const NodeConfig &m_config;
    const Settings &m_settings;
    EventLog &m_log;
    UsersTree &m_users;
    CopyIdentity m_identity;
    KnownPeers m_known;
    QSet<QString> m_probed;             // identifiers tried this run
    QSet<QString> m_answered;           // and found secure
    QSet<QString> m_plain;              // and found plain
    QHash<QString, QString> m_offered;  // a keyprint shown that is not the one pinned
    QHash<QString, QString> m_expected; // address -> pinned identifier last heard there
    QSet<QString> m_failing;            // told "secure connection failed" and not yet through again
    QSet<QString> m_warned;             // told that a refused key or a plain request was refused
    QSet<QString> m_claimed;            // "identifier address": told that another key was shown from there
    QThreadPool m_probes;
    // Set as this object goes: probes under way give up at once.
    std::shared_ptr<std::atomic<bool>> m_ending = std::make_shared<std::atomic<bool>>(false);
};
