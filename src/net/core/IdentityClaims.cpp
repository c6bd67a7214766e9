#include "net/core/IdentityClaims.h"

#include "app/core/EventLog.h"
#include "net/core/Greeting.h"
#include "net/core/UsersTree.h"

#include <QDateTime>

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
        if (!refusedLately(machineId, address)) {
            m_log.log_line(QStringLiteral("The own identifier ") + machineId + QStringLiteral(" was claimed from ")
                               + address + QStringLiteral(": ignored"),
                           LogColour::White, true);
            rememberRefusal(machineId, address);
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
    if (m_probes.contains(machineId) || refusedLately(machineId, address) || !m_setup.probe)
        return;
    m_probes.insert(machineId, {holder.address, address, nickname, std::move(record)});
    m_setup.probe(holder.address, [this, machineId](const QByteArray &answeredId) {
        settle(machineId, answeredId == machineId.toLatin1());
    });
}

bool IdentityClaims::refusedLately(const QString &machineId, const QString &address) const
{
    return QDateTime::currentMSecsSinceEpoch() < m_refused.value(claimKey(machineId, address));
}

void IdentityClaims::rememberRefusal(const QString &machineId, const QString &address)
{
    if (m_refused.size() >= MaxRemembered)
        m_refused.clear();
    m_refused.insert(claimKey(machineId, address), QDateTime::currentMSecsSinceEpoch() + m_setup.holdMs);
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
        rememberRefusal(machineId, probe.newAddress);
        return;
    }
    probe.record();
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
