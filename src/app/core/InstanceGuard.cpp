#include "app/core/InstanceGuard.h"

#include <QDir>
#include <QStandardPaths>

QString InstanceGuard::lockPath(const QString &profileDir, bool profileGiven)
{
    if (profileGiven)
        return QDir(profileDir).filePath(QStringLiteral("Orvane.lock"));
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return QDir(runtime).filePath(QStringLiteral("Orvane.lock"));
}

bool InstanceGuard::acquire(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_lock = std::make_unique<QLockFile>(path);
    // A lock left by a copy that died is stale at once: its process is gone.
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}
