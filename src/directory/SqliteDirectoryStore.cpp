#include "directory/SqliteDirectoryStore.h"

#include <QSqlQuery>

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
    // per check-in, which keeps a burst of check-ins cheap. The fsyncs come
    // with the checkpoints, so those are made rarer than SQLite's default
    // (40 MB of log instead of 4 MB); a check-in touches a few pages that
    // the next one often touches again. The file is ours alone, which spares
    // a check-in the locking that sharing it would take: front-ends that
    // share a store use PostgreSQL.
    return exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"))
           && exec(QStringLiteral("PRAGMA journal_mode=WAL"))
           && exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
           && exec(QStringLiteral("PRAGMA wal_autocheckpoint=10000"))
           && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS checkins ("
                                  " address INTEGER PRIMARY KEY,"
                                  " last_seen INTEGER NOT NULL,"
                                  " claimant TEXT NOT NULL DEFAULT '')"))
           && addClaimant()
           && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkins_last_seen"
                                  " ON checkins (last_seen)"))
           // Only claims are looked up by claimant: the copies that check in
           // for themselves, nearly all, cost this index nothing.
           && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkins_claimant"
                                  " ON checkins (claimant, last_seen) WHERE claimant <> ''"));
}

// A file from before claims were told apart: every entry in it becomes the
// copy's own.
bool SqliteDirectoryStore::addClaimant()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('checkins') WHERE name = 'claimant'")))
        return failed(query);
    if (query.next())
        return true;
    return exec(QStringLiteral("ALTER TABLE checkins ADD COLUMN claimant TEXT NOT NULL DEFAULT ''"));
}
