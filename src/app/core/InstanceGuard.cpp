#include "app/core/InstanceGuard.h"

#include "app/core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

QString InstanceGuard::lockPath(const QString &profileDir, bool profileGiven)
{
    if (profileGiven)
        return QDir(profileDir).filePath(QStringLiteral("Orvane.lock"));
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return QDir(runtime).filePath(QStringLiteral("Orvane.lock"));
}

InstanceGuard::Outcome InstanceGuard::acquire(const QString &path, QString *reason)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder of a given profile's lock is the profile itself.
    if (!PrivateFiles::makeFolder(folder)) {
        if (reason)
            *reason = QStringLiteral("the folder %1 cannot be created").arg(QDir::toNativeSeparators(folder));
        return Outcome::Failed;
    }
    m_lock = std::make_unique<QLockFile>(path);
    // A lock left by a copy that died is stale at once: its process is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Outcome::Acquired;
    if (m_lock->error() == QLockFile::LockFailedError)
        return Outcome::HeldByAnother;
    if (reason) {
        // QLockFile does not say why; a plain file made in its place does.
        QFile probe(path);
        QString why = QStringLiteral("it cannot be written");
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            why = probe.errorString();
        else if (probe.write("0") != 1 || !probe.flush())
            why = probe.errorString();
        if (probe.isOpen()) {
            probe.close();
            probe.remove();
        }
        *reason = QStringLiteral("the lock file %1 cannot be created (%2)").arg(QDir::toNativeSeparators(path), why);
    }
    return Outcome::Failed;
}

QString InstanceGuard::acquireProfile(const QString &profileDir, bool profileGiven)
{
    QString reason;
    const Outcome locked = acquire(lockPath(profileDir, profileGiven), &reason);
    if (locked == Outcome::Acquired)
        return {};
    const QString text = locked == Outcome::HeldByAnother
        ? QStringLiteral("Orvane is already runing, You can run only one instance of this program ")
        : QStringLiteral("Orvane cannot start: %1").arg(reason);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return text;
}
