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
    return exec(QStringLiteral("PRAGMA journal_mode=WAL"))
           && exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
           && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS checkins ("
                                  " address INTEGER PRIMARY KEY,"
                                  " last_seen INTEGER NOT NULL)"))
           && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS checkins_last_seen"
                                  " ON checkins (last_seen)"));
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
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO checkins (address, last_seen) VALUES (?, ?)"));
    query.addBindValue(qint64(address));
    query.addBindValue(seenAt);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return false;
    }
    return true;
}

std::optional<QList<quint32>> DirectoryStore::seenAfter(qint64 time)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT address FROM checkins WHERE last_seen > ?"
                                 " ORDER BY last_seen DESC, address"));
    query.addBindValue(time);
    if (!query.exec()) {
        m_error = query.lastError().text();
        return std::nullopt;
    }
    QList<quint32> addresses;
    while (query.next())
        addresses.append(quint32(query.value(0).toLongLong()));
    return addresses;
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
