#include "net/core/IdentityClaims.h"

#include "app/core/EventLog.h"
#include "net/core/Greeting.h"
#include "net/core/PeerSocket.h"
#include "net/core/UsersTree.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {

// A node that the refresh cycle has missed this many times in a row has
// gone quiet: a peer we cannot reach is judged present while below it (it
// polls us every cycle of its own, shorter than ours).
constexpr int QuietAfterMisses = 2;
// Refused claims remembered at most; the oldest are forgotten first.
constexpr int MaxRemembered = 1024;

bool weCannotReach(int status)
{
    return status == Greeting::ReachesUs || status == Greeting::Firewalled
        || status == Greeting::InvitationPending || status == Greeting::InvitationAccepted;
}

QString claimKey(const QString &machineId, const QString &address)
{
    return machineId + QLatin1Char(' ') + address;
}

} // namespace

IdentityClaims::IdentityClaims(UsersTree &users, EventLog &log, Setup setup, QObject *parent)
    : QObject(parent)
    , m_users(users)
    , m_log(log)
    , m_setup(std::move(setup))
{
}

IdentityClaims::Holder IdentityClaims::holderOf(const QString &machineId) const
{
    if (const RecordTree::Node *node = m_users.FindUserNode(machineId)) {
        const bool quietOk = node->rec.MissCount < QuietAfterMisses;
        return {node->rec.Address, node->rec.Link != 0 || (weCannotReach(node->image) && quietOk)};
    }
    if (m_setup.rememberedAddress)
        return {m_setup.rememberedAddress(machineId), false};
    return {};
}

void IdentityClaims::admit(const QString &machineId, const QString &nickname, const QString &address,
                           std::function<void()> record)
{
    const QString ownId = m_setup.ownId ? m_setup.ownId() : QString();
    if (!ownId.isEmpty() && machineId == ownId) {
        const QString key = claimKey(machineId, address);
        if (QDateTime::currentMSecsSinceEpoch() >= m_refused.value(key)) {
            m_log.log_line(QStringLiteral("The own identifier ") + machineId + QStringLiteral(" was claimed from ")
                               + address + QStringLiteral(": ignored"),
                           LogColour::White, true);
            m_refused.insert(key, QDateTime::currentMSecsSinceEpoch() + m_setup.holdMs);
        }
        return;
    }
    const Holder holder = holderOf(machineId);
    if (holder.address.isEmpty() || holder.address == address) {
        record();
        return;
    }
    // One probe per identifier; a claim that the last probe refused is
    // refused again unasked for a while, so a flood of greetings costs
    // neither the old address nor the log anything.
    if (m_probes.contains(machineId))
        return;
    const QString key = claimKey(machineId, address);
    const auto refused = m_refused.constFind(key);
    if (refused != m_refused.cend()) {
        if (QDateTime::currentMSecsSinceEpoch() < refused.value())
            return;
        m_refused.erase(refused);
    }
    startProbe(machineId, {holder.address, address, nickname, std::move(record)});
}

void IdentityClaims::startProbe(const QString &machineId, Probe probe)
{
    const QString oldAddress = probe.oldAddress;
    m_probes.insert(machineId, std::move(probe));

    // The probe greets the old address as any greeting does and reads the
    // answer's identifier; no answer within the time counts as gone.
    auto *socket = new PeerSocket(this);
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    // Whichever of answer, error, close and deadline comes first decides.
    auto finish = [this, socket, machineId](bool answered) {
        if (socket->Mark)
            return;
        socket->Mark = 1;
        socket->release();
        settle(machineId, answered);
    };
    connect(socket, &QTcpSocket::connected, socket, [this, socket] {
        if (m_setup.greeting)
            socket->write(m_setup.greeting());
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, machineId, oldAddress, finish] {
        // The answer is one short text; it may come in pieces.
        socket->PendingText += socket->read(4096);
        if (socket->PendingText.size() > 4096) {
            finish(false);
            return;
        }
        const QByteArray text = socket->PendingText;
        if (!Greeting::isAnswer(text) || !text.contains("</4>"))
            return;
        finish(Greeting::parse(text).machineId == machineId.toLatin1());
        if (m_setup.answered)
            m_setup.answered(text, oldAddress);
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(false); });
    connect(socket, &QTcpSocket::disconnected, socket, [finish] { finish(false); });
    connect(deadline, &QTimer::timeout, socket, [finish] { finish(false); });
    deadline->start(m_setup.probeMs);
    socket->connectFrom(m_setup.bindAddress, oldAddress, m_setup.controlPort);
}

void IdentityClaims::settle(const QString &machineId, bool oldAnswered)
{
    const auto it = m_probes.find(machineId);
    if (it == m_probes.end())
        return;
    Probe probe = std::move(it.value());
    m_probes.erase(it);

    // Judged against the node as it is now: it may have moved, gone or
    // spoken in the meantime.
    const Holder holder = holderOf(machineId);
    const bool stillHeld = !holder.address.isEmpty() && holder.address != probe.newAddress
        && (holder.address != probe.oldAddress || oldAnswered || holder.silentlyPresent);
    if (stillHeld) {
        logRefusal(machineId, probe);
        if (m_refused.size() >= MaxRemembered)
            m_refused.clear();
        m_refused.insert(claimKey(machineId, probe.newAddress), QDateTime::currentMSecsSinceEpoch() + m_setup.holdMs);
        Q_EMIT claimSettled(machineId, probe.newAddress, false);
        return;
    }
    probe.record();
    Q_EMIT claimSettled(machineId, probe.newAddress, true);
}

void IdentityClaims::logRefusal(const QString &machineId, const Probe &probe)
{
    const RecordTree::Node *node = m_users.FindUserNode(machineId);
    const QString known = node ? node->text : machineId;
    m_log.log_line(known.leftJustified(18, QLatin1Char(' ')) + QStringLiteral(" Identifier claimed from ")
                       + probe.newAddress + QStringLiteral(" as '") + probe.nickname
                       + QStringLiteral("' while it still answers at ") + probe.oldAddress + QStringLiteral(": ignored"),
                   LogColour::White, true);
}
