#pragma once

#include <QHash>
#include <QString>

// The peers that gave the right private-folder password, each held by its
// identifier and the address it asked from, so that naming a granted peer's
// identifier from elsewhere grants nothing. One grant per identifier: a new
// grant replaces the one from an earlier address.
class PrivateGrants
{
public:
    void grant(const QString &machineId, const QString &address);
    // A wrong password withdraws the identifier's grant, whatever its address.
    void revoke(const QString &machineId);
    bool isGranted(const QString &machineId, const QString &address) const;
    void clear() { m_grants.clear(); }
    bool isEmpty() const { return m_grants.isEmpty(); }

private:
    QHash<QString, QString> m_grants; // identifier -> address
};
