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
    // Grants hold for the password they were given under: once the setting
    // differs, none holds. Returns these grants, for that password.
    PrivateGrants &under(const QString &password)
    {
        if (password != m_password) {
            m_grants.clear();
            m_password = password;
        }
        return *this;
    }
    bool isEmpty() const { return m_grants.isEmpty(); }

private:
    QHash<QString, QString> m_grants; // identifier -> address
    QString m_password;
};
