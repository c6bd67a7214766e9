/*
 * Opens a copy's ports on its home router and confirms from outside that they work. ask() starts
 * RouterClient::map on a worker thread beside a timer; whichever comes first ends the wait.
 * answered() then sorts the router's reply, has a directory dial back, and closes through
 * settle(). The attempt number ties a reply to its ask(), so a mapping that arrives after a
 * timeout or release() is undone. Ports proved reachable are renewed by a timer until a renewal
 * fails or release() stops it.
 */
#include "net/core/RouterPorts.h"

#include "app/core/CopyContext.h"
#include "app/core/EventLog.h"
#include "app/core/NodeConfig.h"
#include "app/core/OwnAddress.h"
#include "app/core/CopyState.h"
#include "app/core/Settings.h"
#include "net/core/HttpGet.h"
#include "net/core/Ports.h"

#include <QHostAddress>
#include <QPointer>
#include <QThread>
#include <QTimer>

using std::chrono::milliseconds;

namespace {

// The directory waits a few seconds for the port to answer before it says.
constexpr int ProbeTimeoutMs = 15000;
// At the end the router gets this long to take the removals.
constexpr milliseconds ReleaseBudget{3000};
// Milliseconds added to routerWait before the timer gives up, so that the worker's own reply can
// come first: a routerWait of 10000 fires after 13000 and is logged as 13 s.
constexpr int WaitMargin = 3000;
const QString NotOpened = QStringLiteral("Router ports not opened: ");

// True when the first bits of both agree; the count must be 1 to 32, as shifting by 32 is
// undefined. For block 0x64400000 and 10 bits both sides shift by 22: 0x647FFFFF gives 401 like
// the block, 0x64800000 gives 402 and is outside.
bool inBlock(quint32 address, quint32 block, int bits)
{
    return (address >> (32 - bits)) == (block >> (32 - bits));
}

} // namespace

RouterPorts::RouterPorts(const CopyContext &copy, QObject *parent)
    : QObject(parent)
    , m_copy(copy)
    , m_client(std::make_unique<RouterClient>())
    , m_thread(new QThread(this))
    , m_worker(new QObject)
    , m_wait(new QTimer(this))
    , m_renew(new QTimer(this))
    , m_probe(new HttpGet("Orvane", ProbeTimeoutMs, this))
{
    m_thread->setObjectName(QStringLiteral("router"));
    // The worker has no parent, since Qt does not move an object that has one; so the destructor
    // deletes it by hand.
    m_worker->moveToThread(m_thread);
    m_thread->start();
    m_wait->setSingleShot(true);
    connect(m_wait, &QTimer::timeout, this, [this] {
        if (!m_waiting)
            return;
        m_waiting = false;
        ++m_attempt; // a late answer is undone when it comes
        settle(QStringLiteral("failed"),
               NotOpened
                   + QStringLiteral("the router did not answer within %1 s")
                         .arg((m_copy.config().timings.routerWait + WaitMargin) / 1000.0),
               false);
    });
    m_renew->setInterval(copy.config().timings.routerRenew);
    connect(m_renew, &QTimer::timeout, this, &RouterPorts::renew);
}

RouterPorts::~RouterPorts()
{
    // The order matters: quit() ends the event loop, wait() lets a running call finish, and only
    // then does nothing use the worker or m_client any more.
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
}

bool RouterPorts::wanted() const
{
    // A copy on a loopback address has no router in front of it.
    const QString own = m_copy.state().OwnAddress();
    return m_copy.settings().ask_router && OwnAddress::IsPrivateAddress(own) && !QHostAddress(own).isLoopback();
}

QString RouterPorts::notPublicReason(const QString &address)
{
    bool ok = false;
    const QHostAddress parsed(address);
    // Empty or unreadable text and a pure IPv6 address leave ok false and count as no address, as
    // does an all-zero one.
    const quint32 ip = parsed.toIPv4Address(&ok);
    if (!ok || ip == 0)
        return QStringLiteral("no address");
    if (inBlock(ip, 0x64400000, 10))
        return QStringLiteral("carrier-grade NAT");
    if (inBlock(ip, 0x0A000000, 8) || inBlock(ip, 0xAC100000, 12) || inBlock(ip, 0xC0A80000, 16))
        return QStringLiteral("a private network: another router stands in front");
    if (inBlock(ip, 0xA9FE0000, 16))
        return QStringLiteral("link-local");
    if (inBlock(ip, 0x7F000000, 8))
        return QStringLiteral("loopback");
    if (inBlock(ip, 0xE0000000, 3))
        return QStringLiteral("multicast or reserved");
    return {};
}

void RouterPorts::ask(const QList<quint16> &ports, const QString &localAddress)
{
    m_outcome = Outcome{};
    m_outcome.result = QStringLiteral("asking");
    m_outcome.ports = ports;
    // The number travels with the job, and a timeout or release() raises m_attempt past it. The
    // timer also counts from this call, so a removal still queued on the worker uses up part of
    // the wait.
    const int attempt = ++m_attempt;
    m_waiting = true;
    const int wait = m_copy.config().timings.routerWait;
    // The worker keeps to its budget between calls; one call to a router
    // that stalls may overrun it by a few seconds.
    m_wait->start(wait + WaitMargin);
    RouterClient *client = m_client.get();
    QMetaObject::invokeMethod(m_worker, [this, client, ports, localAddress, wait, attempt] {
        const RouterClient::Answer answer = client->map(ports, localAddress, LeaseSeconds, milliseconds(wait));
        // This object outlives the thread: its end waits for the thread's.
        QMetaObject::invokeMethod(this, [this, attempt, answer] { answered(attempt, answer); }, Qt::QueuedConnection);
    });
}

void RouterPorts::answered(int attempt, const RouterClient::Answer &answer)
{
    using Kind = RouterClient::Answer::Kind;
    RouterClient *client = m_client.get();
    const auto undo = [this, client] {
        QMetaObject::invokeMethod(m_worker, [client] { client->unmap(ReleaseBudget); });
    };
    if (attempt != m_attempt || !m_waiting) {
        // map() is all or none, so a late reply leaves something at the router only when it is
        // Mapped.
        if (answer.kind == Kind::Mapped)
            undo();
        return;
    }
    m_waiting = false;
    m_wait->stop();
    m_outcome.protocol = answer.protocol;
    m_outcome.externalAddress = answer.externalAddress;
    switch (answer.kind) {
    case Kind::NoRouter:
        settle(QStringLiteral("no-router"), NotOpened + QStringLiteral("no UPnP or NAT-PMP router answered"), false);
        return;
    case Kind::Refused: {
        const QString why = !answer.holder.isEmpty() ? QStringLiteral("already mapped to ") + answer.holder
                                                     : answer.reason;
        settle(QStringLiteral("refused"),
               NotOpened + QStringLiteral("the router refused port %1: %2").arg(answer.port).arg(why), false);
        return;
    }
    case Kind::Failed:
        settle(QStringLiteral("failed"), NotOpened + answer.reason, false);
        return;
    case Kind::Mapped:
        break;
    }
    const QString notPublic = notPublicReason(answer.externalAddress);
    if (!notPublic.isEmpty()) {
        undo();
        settle(QStringLiteral("not-public"),
               NotOpened
                   + QStringLiteral("the router's own address %1 is not public (%2)").arg(answer.externalAddress, notPublic),
               false);
        return;
    }
    // This object may be gone when the outside check returns, so self is tested before any member
    // is touched.
    QPointer<RouterPorts> self(this);
    const bool reachable = checkedFromOutside();
    if (!self || m_copy.ending())
        return;
    const QString mapped =
        QStringLiteral("Router mapped ports %1 as %2: ").arg(portsText(), answer.externalAddress);
    if (!reachable) {
        undo();
        settle(QStringLiteral("unreachable"), mapped + QStringLiteral("not reachable from outside, released"), false);
        return;
    }
    // The interval has to stay below the lease of 3600 s, or the router may drop the ports between
    // two renewals.
    m_renew->start();
    settle(QStringLiteral("reachable"), mapped + QStringLiteral("reachable"), true);
}

bool RouterPorts::checkedFromOutside()
{
    // The directory connects back to the control port from outside: only
    // a connection that came through the router proves the mapping.
    QPointer<RouterPorts> self(this);
    const QString query = QStringLiteral("orvprobe?port=%1").arg(portNumber(Port::Control, m_copy.config().portOffset));
    const QStringList &bases = m_copy.config().directories;
    // The first clear "open" or "closed" decides, so a "closed" is not put to the next directory.
    // With no directory listed, or no clear answer from the first three, the ports count as
    // unreachable.
    for (qsizetype i = 0; i < std::min<qsizetype>(bases.size(), 3); ++i) {
        const std::optional<QByteArray> answer = m_probe->get(bases.at(i) + query);
        if (!self || m_copy.ending())
            return false;
        if (answer && answer->startsWith("open"))
            return true;
        if (answer && answer->startsWith("closed"))
            return false;
        // No answer, or a directory that does not probe: the next one.
    }
    return false;
}

void RouterPorts::settle(const QString &result, const QString &line, bool reachable)
{
    // Stored before the signal, so a slot on settled already reads the final result from
    // outcome().
    m_outcome.result = result;
    m_outcome.line = line;
    m_copy.log().log_line(line, reachable ? LogColour::Lime : LogColour::Silver, true);
    Q_EMIT settled(reachable ? m_outcome.externalAddress : QString());
}

void RouterPorts::renew()
{
    RouterClient *client = m_client.get();
    const int wait = m_copy.config().timings.routerWait;
    QMetaObject::invokeMethod(m_worker, [this, client, wait] {
        const RouterClient::Answer answer = client->renew(LeaseSeconds, milliseconds(wait));
        QMetaObject::invokeMethod(this, [this, answer] {
            // A renewal that worked changes nothing. The first that fails ends renewing and turns
            // the outcome to "lost", without another settled signal.
            if (answer.kind == RouterClient::Answer::Kind::Mapped)
                return;
            m_renew->stop();
            m_outcome.result = QStringLiteral("lost");
            m_outcome.line = QStringLiteral("Router ports not renewed: ")
                + (answer.holder.isEmpty() ? answer.reason : QStringLiteral("port %1 is mapped to %2").arg(answer.port).arg(answer.holder));
            m_copy.log().log_line(m_outcome.line, LogColour::Silver, true);
        }, Qt::QueuedConnection);
    });
}

void RouterPorts::release()
{
    m_renew->stop();
    m_wait->stop();
    m_waiting = false;
    // Makes the reply of a map() still running stale. The blocking call below must not come from
    // the worker's own thread, where it would wait for itself.
    ++m_attempt;
    RouterClient *client = m_client.get();
    // Waits for a mapping still being made, then removes it too.
    QMetaObject::invokeMethod(m_worker, [client] { client->unmap(ReleaseBudget); }, Qt::BlockingQueuedConnection);
}

QString RouterPorts::portsText() const
{
    QStringList numbers;
    for (quint16 port : m_outcome.ports)
        numbers << QString::number(port);
    return numbers.join(QStringLiteral(", "));
}
