#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One running copy per profile: the lock is named "Orvane" for the default
// profile and lives inside the profile folder for a given one.
class InstanceGuard
{
public:
    static QString lockPath(const QString &profileDir, bool profileGiven);
    // False when another copy holds the lock.
    bool acquire(const QString &path);

private:
    std::unique_ptr<QLockFile> m_lock;
};
