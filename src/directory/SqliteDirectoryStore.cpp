#include "directory/SqliteDirectoryStore.h"

SqliteDirectoryStore::SqliteDirectoryStore(const QString &fileName)
    : SqlDirectoryStore(QStringLiteral("QSQLITE"))
    , m_fileName(fileName)
{
}

void SqliteDirectoryStore::configure(QSqlDatabase &db) const
{
    db.setDatabaseName(m_fileName);
    // Another process holding the file for a moment should delay us, not fail us.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
}

bool SqliteDirectoryStore::createSchema()
{
    // WAL with NORMAL sync: a commit survives a killed process without an fsync
    // per check-in, which keeps a burst of check-ins cheap.
    return exec(QStringLiteral("PRAGMA journal_mode=WAL"))
           && exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
           && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS checkins ("
                                  " address INTEGER PRIMARY KEY,"
                                  " last_seen INTEGER NOT NULL)"))
           && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkins_last_seen"
                                  " ON checkins (last_seen)"));
}
