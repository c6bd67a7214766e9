/*
 * Decides for each peer whether a connection goes encrypted, in plain text or not at all, and
 * remembers the key each user first showed. Outgoing calls pass through routeTo() and dial(),
 * incoming requests through admits(); keys shown on either way end in takeShownKey(), which pins,
 * accepts or refuses them. A changed key waits in m_offered until trustNewKey() takes it. load()
 * has to come first, since without a valid identity nothing is encrypted. Blocking handshakes run
 * on a pool of their own and hand their results back to the window's thread.
 */
#include "net/core/SecureChannel.h"

#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/Settings.h"
#include "net/core/PeerSocket.h"
#include "net/core/SecurePreamble.h"
#include "net/core/UsersTree.h"
#include "net/core/WorkerSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QSslSocket>
#include <QThreadPool>

// The match is exact, and any other text, an empty or misspelt one included, means Prefer.
SecureChannel::Mode SecureChannel::modeFrom(const QString &text)
{
    if (text == QLatin1String("require"))
        return Mode::Require;
    if (text == QLatin1String("off"))
        return Mode::Off;
    return Mode::Prefer;
}

QString SecureChannel::modeName(Mode mode)
{
    switch (mode) {
    case Mode::Require:
        return QStringLiteral("require");
    case Mode::Off:
        return QStringLiteral("off");
    case Mode::Prefer:
        break;
    }
    return QStringLiteral("prefer");
}

SecureChannel::SecureChannel(const NodeConfig &config, const Settings &settings, EventLog &log, UsersTree &users,
                             QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_settings(settings)
    , m_log(log)
    , m_users(users)
{
    m_probes.setMaxThreadCount(ProbeThreads);
}

SecureChannel::~SecureChannel()
{
    // Raised before the wait: running probes look at this flag between their slices, so the wait
    // lasts about a slice instead of a probe's whole timeout.
    m_ending->store(true);
    m_probes.waitForDone();
}

QStringList SecureChannel::load()
{
    QStringList reports;
    QString report;
    m_identity = CopyIdentity::loadOrCreate(m_config.profileDir, &report);
    if (!report.isEmpty())
        reports << report;
    // The same string serves both loads; left uncleared, a report about the identity could be
    // listed a second time as one about the known peers.
    report.clear();
    m_known = KnownPeers::load(QDir(m_config.profileDir).filePath(QLatin1String(KnownPeers::FileName)), &report);
    if (!report.isEmpty())
        reports << report;
    return reports;
}

SecureChannel::Mode SecureChannel::mode() const
{
    return modeFrom(m_settings.encryption);
}

bool SecureChannel::isActive() const
{
    // The setting is read on each call, so a change of mode applies to the next dial or check
    // without a reload.
    return m_identity.isValid() && mode() != Mode::Off && QSslSocket::supportsSsl();
}

quint16 SecureChannel::securePort() const
{
    return portNumber(Port::Secure, m_config.portOffset);
}

QSslConfiguration SecureChannel::configuration() const
{
    return secureConfiguration(m_identity);
}

SecureRoute SecureChannel::secureRoute(const QString &keyprint) const
{
    SecureRoute route;
    route.kind = SecureRoute::Kind::Secure;
    route.keyprint = keyprint;
    route.configuration = configuration();
    route.securePort = securePort();
    route.handshakeMs = m_config.timings.firstMessage;
    return route;
}

QString SecureChannel::identifierAt(const QString &address) const
{
    // A user known at the address wins over an expected one. An empty result means nobody is known
    // there, which is what wantsLook() tests.
    const RecordTree::Node *node = m_users.userAt(address);
    return node ? node->rec.MachineId : m_expected.value(address);
}

void SecureChannel::expect(const QString &address, const QString &identifier)
{
    // Lets a dial to a pinned user who is not yet known at the address still demand the pinned
    // key. Identifiers without a pin are ignored, as there would be no key to demand.
    if (m_known.pinned(identifier) && !m_users.userAt(address))
        m_expected.insert(address, identifier);
}

QString SecureChannel::nicknameOf(const QString &identifier, const QString &address) const
{
    const RecordTree::Node *node = m_users.FindUserNode(identifier);
    return node ? node->text : address;
}

SecureRoute SecureChannel::routeTo(const QString &address, Purpose purpose) const
{
    SecureRoute route;
    route.identifier = identifierAt(address);
    if (!isActive())
        return route;
    // A pin outranks both mode and purpose once encryption is active: the route is secure under
    // Prefer as under Require, and there is no falling back to plain text.
    const std::optional<KnownPeers::Pin> pin = m_known.pinned(route.identifier);
    if (pin) {
        // Only the pinned key is accepted, even after another was shown: a
        // key shown once in the middle must not shut the user out for good.
        const QString identifier = route.identifier;
        // secureRoute() builds a fresh route, so the identifier has to be put back afterwards.
        route = secureRoute(pin->keyprint);
        route.identifier = identifier;
        // Told on a worker's thread; both calls take it to this one.
        auto *self = const_cast<SecureChannel *>(this);
        route.failed = [self, identifier = route.identifier, address](const QString &reason, const QString &shown) {
            // The key goes first: if it differs from the pin and comes from the user's own
            // address, it is in m_offered by the time the failure is handled, and secureFailed()
            // then stays silent instead of logging the same event twice.
            if (!shown.isEmpty())
                self->reportShownKey(identifier, address, shown);
            self->reportFailure(identifier, address, reason);
        };
        return route;
    }
    // Without a pin, Require blocks only exchanges. Presence still goes out in plain text, so a
    // new user can be met at all.
    if (mode() == Mode::Require && purpose == Purpose::Exchange) {
        route.kind = SecureRoute::Kind::Refused;
        route.reason = QStringLiteral("%1 speaks only plain text").arg(nicknameOf(route.identifier, address));
    }
    return route;
}

namespace {

// One secure dial of a socket, with the checks that belong to it; a socket
// dialled again (a NetWork link's) drops the checks of the last dial.
class SecureAttempt : public QObject
{
public:
    static constexpr const char *Name = "secureAttempt";
    explicit SecureAttempt(QObject *socket)
        : QObject(socket)
    {
        setObjectName(QLatin1String(Name));
    }
    // The attempt is a child of the socket, so this runs when the socket is destroyed too. That is
    // the moment a dial that never finished its handshake gets reported, once, whatever ended it.
    ~SecureAttempt() override
    {
        if (!superseded && !encrypted && failed)
            failed(reason);
    }
    static void dropFrom(QObject *socket)
    {
        // Found by name and then cast, because findChild() cannot look for a class that has no
        // Q_OBJECT of its own.
        if (auto *old = dynamic_cast<SecureAttempt *>(
                socket->findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly))) {
            // Set before the delete, or the destructor would report the replaced dial as a
            // failure.
            old->superseded = true;
            delete old;
        }
    }
    bool encrypted = false;
    bool superseded = false;
    // Copied when the error occurs: by the time the destructor runs, the socket may be too far
    // destroyed to be asked.
    QString reason;
    // Told when the socket goes without its handshake done.
    std::function<void(const QString &reason)> failed;
};

} // namespace

void SecureChannel::dial(PeerSocket *socket, const QString &host, Port port, Purpose purpose)
{
    SecureAttempt::dropFrom(socket);
    const SecureRoute route = routeTo(host, purpose);
    if (route.kind == SecureRoute::Kind::Plain) {
        socket->connectFrom(m_config.address, host, portNumber(port, m_config.portOffset));
        return;
    }
    if (route.kind == SecureRoute::Kind::Refused) {
        // A changed key was told when it was shown; only a plain peer is told here.
        if (!m_known.pinned(route.identifier))
            warnPlain(route.identifier, host);
        socket->failLater(route.reason);
        return;
    }
    dialSecure(socket, host, port, route);
}

bool SecureChannel::wantsLook(const QString &address) const
{
    return isActive() && identifierAt(address).isEmpty();
}

void SecureChannel::look(const QString &address, QObject *context, std::function<void(const QString &)> done)
{
    // The guard drops the result when the context is gone before the handshake ends, so done never
    // runs for a dead caller.
    QPointer<QObject> guard(context);
    handshake(address, [guard, done = std::move(done)](const QString &keyprint) {
        if (guard)
            done(keyprint);
    });
}

void SecureChannel::dialShown(PeerSocket *socket, const QString &host, Port port, const QString &keyprint)
{
    // No key shown means no secure answer. Dialled as Presence, the call is not refused under
    // Require, while a pin known for the host still makes it secure.
    if (keyprint.isEmpty()) {
        dial(socket, host, port, Purpose::Presence);
        return;
    }
    SecureAttempt::dropFrom(socket);
    // This route names no identifier, so takeShownKey() accepts the key without pinning it to
    // anyone.
    dialSecure(socket, host, port, secureRoute(keyprint));
}

void SecureChannel::dialSecure(PeerSocket *socket, const QString &host, Port port, const SecureRoute &route)
{
    socket->setSslConfiguration(route.configuration);
    const QString identifier = route.identifier;
    // The attempt is the context of the key check and the slots below, so deleting it for a later
    // dial also disconnects them. The callbacks hold a QPointer to the channel, as the socket may
    // outlive it.
    auto *attempt = new SecureAttempt(socket);
    QPointer<SecureChannel> self(this);
    checkPeerKey(
        *socket, route.keyprint,
        [self, identifier, host](const QString &seen) {
            if (self)
                self->takeShownKey(identifier, host, seen);
        },
        attempt);
    connect(socket, &QSslSocket::encrypted, attempt, [this, socket, identifier, attempt] {
        attempt->encrypted = true;
        // Kept on the socket for admits(), which treats an empty keyprint as a plain connection.
        socket->PeerKeyprint = keyprintOf(socket->peerCertificate());
        // A success after a failure clears the mark, so the standing is refreshed and a later
        // failure is logged anew.
        if (m_failing.remove(identifier))
            Q_EMIT standingChanged(identifier);
    });
    // A connection that ends without its handshake done tells the user once.
    connect(socket, &QAbstractSocket::errorOccurred, attempt, [socket, attempt] { attempt->reason = socket->errorString(); });
    attempt->failed = [self, identifier, host](const QString &reason) {
        if (self)
            self->secureFailed(identifier, host, reason);
    };
    socket->connectSecurely(m_config.address, host, route.securePort, port);
}

bool SecureChannel::admits(const QString &identifier, const PeerSocket &socket, Purpose purpose)
{
    return admits(identifier, socket.peerAddress().toString(), socket.PeerKeyprint, purpose);
}

// Answers whether a request naming this identifier may go on. A shown key is judged by
// takeShownKey() alone. Without one, a pinned user is refused in every mode, and an unpinned one
// only for an Exchange under Require: under Prefer the same request passes.
bool SecureChannel::admits(const QString &identifier, const QString &address, const QString &keyprint,
                           Purpose purpose)
{
    if (identifier.isEmpty())
        return true; // nobody named: the service's own checks decide
    if (!keyprint.isEmpty())
        return takeShownKey(identifier, address, keyprint);
    if (m_known.pinned(identifier)) {
        // One log line per identifier, however often the request is repeated; trustNewKey() arms
        // it again.
        if (!m_warned.contains(identifier)) {
            m_warned.insert(identifier);
            m_log.log_line(QStringLiteral("A plain request from %1 naming %2 was refused: that user speaks only "
                                          "through its secure connection")
                               .arg(address, nicknameOf(identifier, address)),
                           LogColour::Red, true);
        }
        return false;
    }
    if (isActive() && mode() == Mode::Require && purpose == Purpose::Exchange) {
        warnPlain(identifier, address);
        return false;
    }
    return true;
}

bool SecureChannel::takeShownKey(const QString &identifier, const QString &address, const QString &keyprint)
{
    // With nobody named there is nothing to compare, so any key will do, but a missing one is
    // refused.
    if (identifier.isEmpty() || keyprint.isEmpty())
        return !keyprint.isEmpty();
    const std::optional<KnownPeers::Pin> pin = m_known.pinned(identifier);
    // Anyone can name an identifier: only a key shown from the address of
    // the user known by it is pinned, or offered for trust.
    const RecordTree::Node *node = m_users.FindUserNode(identifier);
    const bool fromUser = node && node->rec.Address == address;
    // A first key is accepted from any address but pinned only from the user's own, so a stranger
    // naming the identifier cannot fix its key.
    if (!pin) {
        if (fromUser)
            pinFirst(identifier, keyprint);
        return true;
    }
    if (pin->keyprint == keyprint) {
        // The old key coming back withdraws the offer of the other one, so the standing returns
        // from KeyChanged to Secure.
        if (m_offered.remove(identifier)) {
            m_log.log_line(QStringLiteral("%1 (%2) shows its pinned key again: %3")
                               .arg(nicknameOf(identifier, address), address, keyprint),
                           LogColour::Lime, true);
            Q_EMIT standingChanged(identifier);
        }
        return true;
    }
    if (!fromUser) {
        // One line per pair of identifier and address; further keys from the same place are
        // refused silently.
        const QString claim = identifier + QLatin1Char(' ') + address;
        if (!m_claimed.contains(claim)) {
            m_claimed.insert(claim);
            m_log.log_line(QStringLiteral("A connection from %1 named %2 with another key: %3 instead of the pinned "
                                          "%4. It was refused")
                               .arg(address, node ? node->text : identifier, keyprint, pin->keyprint),
                           LogColour::Red, true);
        }
        return false;
    }
    // Compared before the insert overwrites it. With A pinned, B is logged once and stays silent
    // when repeated; C then replaces B as the offer and is logged again. All are refused until
    // trustNewKey().
    const bool news = m_offered.value(identifier) != keyprint;
    m_offered.insert(identifier, keyprint);
    if (news) {
        m_log.log_line(QStringLiteral("%1 (%2) showed another key: %3 instead of the pinned %4. Nothing is "
                                      "exchanged with it until you choose \"Trust new key\"")
                           .arg(nicknameOf(identifier, address), address, keyprint, pin->keyprint),
                       LogColour::Red, true);
        Q_EMIT standingChanged(identifier);
    }
    return false;
}

void SecureChannel::pinFirst(const QString &identifier, const QString &keyprint)
{
    QString error;
    if (!m_known.pin(identifier, keyprint, &error))
        m_log.log_line(QStringLiteral("known_peers not saved: %1").arg(error), LogColour::White, true);
    m_answered.insert(identifier);
    m_plain.remove(identifier);
    Q_EMIT standingChanged(identifier);
}

bool SecureChannel::trustNewKey(const QString &identifier)
{
    // take() reads and removes the offer in one step, so a second call finds nothing and returns
    // false. Only a key that was really shown can be trusted this way.
    const QString offered = m_offered.take(identifier);
    if (offered.isEmpty())
        return false;
    QString error;
    if (!m_known.pin(identifier, offered, &error))
        m_log.log_line(QStringLiteral("known_peers not saved: %1").arg(error), LogColour::White, true);
    m_warned.remove(identifier);
    m_log.log_line(QStringLiteral("The new key of %1 is trusted: %2").arg(nicknameOf(identifier, QString()), offered),
                   LogColour::Lime, true);
    Q_EMIT standingChanged(identifier);
    return true;
}

SecureChannel::Standing SecureChannel::standing(const QString &identifier) const
{
    // Tested before the pin, because a user with an offered key is pinned as well and would
    // otherwise show as Secure.
    if (m_offered.contains(identifier))
        return Standing::KeyChanged;
    if (m_known.pinned(identifier))
        return Standing::Secure;
    if (m_plain.contains(identifier) || !isActive())
        return Standing::Plain;
    return Standing::Unknown;
}

void SecureChannel::probe(const QString &identifier, const QString &address)
{
    if (identifier.isEmpty() || !isActive() || m_probed.contains(identifier))
        return;
    // Marked before the handshake starts, so a second call while it runs does not start another.
    m_probed.insert(identifier);
    handshake(address, [this, identifier, address](const QString &keyprint) { probed(identifier, address, keyprint); });
}

void SecureChannel::handshake(const QString &address, std::function<void(const QString &)> done)
{
    if (!isActive()) {
        // Queued even though the answer is known, so callers can rely on done not running inside
        // their own call.
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(QString()); }, Qt::QueuedConnection);
        return;
    }
    // Everything the task needs is copied here on the calling thread; the task itself touches no
    // member.
    const SecureRoute route = secureRoute(QString());
    const QHostAddress bindAddress = m_config.address;
    // Long enough for a handshake with a copy whose window is busy; a
    // peer without the port refuses at once.
    const int timeoutMs = std::max(m_config.timings.transferWaitShort, ProbeMs);
    QPointer<SecureChannel> self(this);
    // Off the window's thread: a peer that never answers costs nothing here.
    // Never on Qt's shared pool: the window's thread waits on that one (to
    // scale a picture) and would wait for probes that wait for it.
    m_probes.start([self, route, bindAddress, address, timeoutMs, ending = m_ending, done = std::move(done)] {
        QString shown;
        {
            QSslSocket socket;
            socket.setSslConfiguration(route.configuration);
            checkPeerKey(socket, QString(), [&shown](const QString &seen) { shown = seen; });
            const auto giveUp = [ending] { return ending->load(); };
            // Started before the connect, so both steps share one limit: if connecting takes 2000
            // of 5000 ms, 3000 are left for the handshake, plus at most the slice then running.
            const QDeadlineTimer deadline(timeoutMs);
            const bool connected = connectBlocking(socket, bindAddress, address, route.securePort, timeoutMs,
                                                   ProbeSliceMs, giveUp);
            bool encrypted = false;
            if (connected) {
                socket.startClientEncryption();
                while (!socket.isEncrypted() && !giveUp() && !deadline.hasExpired()
                       && socket.state() == QAbstractSocket::ConnectedState)
                    socket.waitForEncrypted(ProbeSliceMs);
                encrypted = socket.isEncrypted();
                socket.disconnectFromHost();
            }
            // A key seen in an unfinished handshake is not proved to belong to the peer, so it
            // counts as no answer.
            if (!encrypted)
                shown.clear();
        }
        // Posted to the application, not to the channel, which may be gone; self is tested there,
        // on the window's thread, where it cannot vanish between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, shown, done] {
                if (self)
                    done(shown);
            },
            Qt::QueuedConnection);
    });
}

void SecureChannel::probed(const QString &identifier, const QString &address, const QString &keyprint)
{
    if (keyprint.isEmpty()) {
        // Silence marks only an unpinned user as plain. A pinned one may simply be unreachable and
        // keeps its standing.
        if (!m_known.pinned(identifier)) {
            m_plain.insert(identifier);
            Q_EMIT standingChanged(identifier);
        }
        return;
    }
    // The user may have moved while the port was tried: the key is its only where it still is.
    const RecordTree::Node *node = m_users.FindUserNode(identifier);
    if (!node || node->rec.Address != address)
        return;
    takeShownKey(identifier, address, keyprint);
}

void SecureChannel::reportShownKey(const QString &identifier, const QString &address, const QString &keyprint)
{
    QMetaObject::invokeMethod(this, [this, identifier, address, keyprint] {
        if (!keyprint.isEmpty())
            takeShownKey(identifier, address, keyprint);
    });
}

void SecureChannel::reportFailure(const QString &identifier, const QString &address, const QString &reason)
{
    QMetaObject::invokeMethod(this, [this, identifier, address, reason] { secureFailed(identifier, address, reason); });
}

void SecureChannel::secureFailed(const QString &identifier, const QString &address, const QString &reason)
{
    // A user with a changed key or an earlier failure has been logged already. The failing mark
    // stays until a dial to that user completes its handshake, so repeated retries give one line.
    if (m_offered.contains(identifier) || m_failing.contains(identifier))
        return; // already told
    m_failing.insert(identifier);
    m_log.log_line(QStringLiteral("secure connection failed: %1 (%2)%3, and nothing goes to it in plain text")
                       .arg(nicknameOf(identifier, address), address,
                            reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
                   LogColour::Red, true);
    Q_EMIT standingChanged(identifier);
}

void SecureChannel::warnPlain(const QString &identifier, const QString &address)
{
    // Shares m_warned with admits(), so a user is reported once, whether a dial or an incoming
    // request met the refusal first.
    if (m_warned.contains(identifier))
        return;
    m_warned.insert(identifier);
    m_log.log_line(QStringLiteral("%1 (%2) speaks only plain text: nothing is exchanged with it while Encryption is "
                                  "\"require\"")
                       .arg(nicknameOf(identifier, address), address),
                   LogColour::Red, true);
}
