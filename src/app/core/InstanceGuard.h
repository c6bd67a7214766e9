#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One running copy per profile: the lock is named "Orvane" for the default
// profile and lives inside the profile folder for a given one.
class InstanceGuard
{
public:
    enum class Outcome { Acquired, HeldByAnother, Failed };

    static QString lockPath(const QString &profileDir, bool profileGiven);
    // HeldByAnother when another copy holds the lock; Failed when the lock
    // file could not be made at all (`reason` says what and where).
    Outcome acquire(const QString &path, QString *reason = nullptr);
    // Takes the lock of a profile; on failure the sentence for the user,
    // already written to stderr. Empty once the lock is held.
    QString acquireProfile(const QString &profileDir, bool profileGiven);

private:
    std::unique_ptr<QLockFile> m_lock;
};
