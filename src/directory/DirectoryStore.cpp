#include "directory/DirectoryStore.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Qt names every open database; each store needs a name of its own so that
// several stores (tests) can live in one process.
QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("orvane-directory-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

DirectoryStore::DirectoryStore(const QString &fileName)
    : m_fileName(fileName)
    , m_connection(nextConnectionName())
{
}

DirectoryStore::~DirectoryStore()
{
    m_record.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool DirectoryStore::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid()) {
        m_error = QStringLiteral("the SQLite driver of Qt is missing");
        return false;
    }
    db.setDatabaseName(m_fileName);
    // Another process holding the file for a moment should delay us, not fail us.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    // WAL with NORMAL sync: a commit survives a killed process without an fsync
    // per check-in, which keeps a burst of check-ins cheap.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL"))
        || !exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
        || !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS checkins ("
                                " address INTEGER PRIMARY KEY,"
                                " last_seen INTEGER NOT NULL)"))
        || !exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkins_last_seen"
                                " ON checkins (last_seen)")))
        return false;
    m_record = std::make_unique<QSqlQuery>(db);
    if (!m_record->prepare(QStringLiteral(
            "INSERT INTO checkins (address, last_seen) VALUES (?, ?)"
            " ON CONFLICT (address) DO UPDATE SET last_seen = excluded.last_seen")))
        return failed(*m_record);
    return true;
}

bool DirectoryStore::failed(const QSqlQuery &query)
{
    m_error = query.lastError().text();
    return false;
}

bool DirectoryStore::exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(statement)) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

bool DirectoryStore::record(quint32 address, qint64 seenAt)
{
    if (!m_record) {
        m_error = QStringLiteral("the store is not open");
        return false;
    }
    m_record->bindValue(0, qint64(address));
    m_record->bindValue(1, seenAt);
    return m_record->exec() || failed(*m_record);
}

std::optional<QList<DirectoryEntry>> DirectoryStore::seenAfter(qint64 time, int limit)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT address, last_seen FROM checkins WHERE last_seen > ?"
                                 " ORDER BY last_seen DESC, address LIMIT ?"));
    query.addBindValue(time);
    query.addBindValue(limit);
    if (!query.exec()) {
        failed(query);
        return std::nullopt;
    }
    QList<DirectoryEntry> entries;
    while (query.next())
        entries.append({quint32(query.value(0).toLongLong()), query.value(1).toLongLong()});
    return entries;
}

int DirectoryStore::forgetSeenUpTo(qint64 time)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("DELETE FROM checkins WHERE last_seen <= ?"));
    query.addBindValue(time);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return -1;
    }
    return query.numRowsAffected();
}
