/*
 * Keeps one address per identifier in a hash; a check passes only on an equal address, and an
 * empty one never passes.
 */
#include "share/core/PrivateGrants.h"

void PrivateGrants::grant(const QString &machineId, const QString &address)
{
    m_grants.insert(machineId, address);
}

void PrivateGrants::revoke(const QString &machineId)
{
    m_grants.remove(machineId);
}

bool PrivateGrants::isGranted(const QString &machineId, const QString &address) const
{
    const auto it = m_grants.constFind(machineId);
    return it != m_grants.cend() && !address.isEmpty() && it.value() == address;
}
