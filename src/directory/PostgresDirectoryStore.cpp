#include "directory/PostgresDirectoryStore.h"

#include <QSqlError>

namespace {

// Any number, the same in every front-end: it names the lock under which
// one of them creates the schema while the others wait.
constexpr int SchemaLock = 7150;

} // namespace

PostgresDirectoryStore::PostgresDirectoryStore(const QUrl &address)
    : SqlDirectoryStore(QStringLiteral("QPSQL"))
    , m_address(address)
{
}

QString PostgresDirectoryStore::problemWith(const QUrl &address)
{
    if (!address.isValid())
        return address.errorString();
    if (address.scheme() != QLatin1String("postgresql") && address.scheme() != QLatin1String("postgres"))
        return QStringLiteral("not a postgresql:// address");
    if (address.host().isEmpty())
        return QStringLiteral("no host");
    if (address.userName().isEmpty())
        return QStringLiteral("no user");
    const QString name = address.path().mid(1);
    if (name.isEmpty() || name.contains(u'/'))
        return QStringLiteral("no database name");
    return {};
}

void PostgresDirectoryStore::configure(QSqlDatabase &db) const
{
    db.setHostName(m_address.host());
    db.setPort(m_address.port(5432));
    db.setUserName(m_address.userName());
    db.setPassword(m_address.password());
    db.setDatabaseName(m_address.path().mid(1));
    // A server that does not answer must not hold the front-end for long:
    // it answers 503 meanwhile and tries again.
    db.setConnectOptions(QStringLiteral("connect_timeout=2;application_name=orvane-directory"));
}

bool PostgresDirectoryStore::createSchema()
{
    QSqlDatabase db = database();
    // "already exists, skipping" on every start is no news.
    if (!exec(QStringLiteral("SET client_min_messages TO WARNING")))
        return false;
    // A check-in is answered once the server has it, not once it is on the
    // server's disk: a crash of the server may lose the last fraction of a
    // second of check-ins (never the table's consistency), and a copy whose
    // check-in was lost is missing from the list until it checks in again.
    // Waiting for the disk would cost every check-in a flush, milliseconds.
    if (!exec(QStringLiteral("SET synchronous_commit TO OFF")))
        return false;
    if (!db.transaction())
        return failed(db.lastError().text());
    // Front-ends starting together would race to create the same table.
    const bool created = exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLock))
                         && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS checkins ("
                                                " address BIGINT PRIMARY KEY,"
                                                " last_seen BIGINT NOT NULL)"))
                         // Entries from before claims were told apart are the copies' own.
                         && exec(QStringLiteral("ALTER TABLE checkins ADD COLUMN IF NOT EXISTS"
                                                " claimant TEXT NOT NULL DEFAULT ''"))
                         && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkins_last_seen"
                                                " ON checkins (last_seen)"))
                         && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkins_claimant"
                                                " ON checkins (claimant, last_seen) WHERE claimant <> ''"));
    if (!created) {
        db.rollback();
        return false;
    }
    return db.commit() || failed(db.lastError().text());
}
