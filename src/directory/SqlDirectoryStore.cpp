#include "directory/SqlDirectoryStore.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QVariant>

#include <algorithm>

namespace {

// Qt names every open database; each store needs a name of its own so that
// several stores (tests) can live in one process.
QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("orvane-directory-%1").arg(counter.fetchAndAddRelaxed(1));
}

// While the database is out of reach, a connection is tried at most this
// often, so that a flood of requests does not become a flood of connects,
// and a server that does not answer at all (each try waits for the
// connect timeout) leaves the front-end half its time to answer 503.
constexpr qint64 ReconnectIntervalMs = 2000;

} // namespace

SqlDirectoryStore::SqlDirectoryStore(const QString &driver)
    : m_driver(driver)
    , m_connection(nextConnectionName())
{
}

SqlDirectoryStore::~SqlDirectoryStore()
{
    m_record.reset();
    m_claim.reset();
    m_giveUp.reset();
    {
        QSqlDatabase db = database();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase SqlDirectoryStore::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool SqlDirectoryStore::failed(const QSqlQuery &query)
{
    return failed(query.lastError().text());
}

bool SqlDirectoryStore::failed(const QString &why)
{
    m_error = why;
    return false;
}

bool SqlDirectoryStore::exec(const QString &statement)
{
    QSqlQuery query(database());
    return query.exec(statement) || failed(query);
}

bool SqlDirectoryStore::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, m_connection);
    if (!db.isValid())
        return failed(QStringLiteral("the %1 driver of Qt is missing").arg(m_driver));
    configure(db);
    return connect();
}

bool SqlDirectoryStore::connect()
{
    m_connected = tryConnect();
    // Counted from the end of the try: a slow failed one must not be followed
    // at once by the next.
    m_lastAttempt.start();
    return m_connected;
}

bool SqlDirectoryStore::tryConnect()
{
    m_record.reset();
    m_claim.reset();
    m_giveUp.reset();
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
    if (!db.open())
        return failed(db.lastError().text());
    if (!createSchema())
        return false;
    m_record = std::make_unique<QSqlQuery>(db);
    if (!m_record->prepare(QStringLiteral(
            "INSERT INTO checkins (address, last_seen, claimant) VALUES (?, ?, '')"
            " ON CONFLICT (address) DO UPDATE SET last_seen = excluded.last_seen, claimant = ''")))
        return failed(*m_record);
    m_claim = std::make_unique<QSqlQuery>(db);
    if (!m_claim->prepare(QStringLiteral(
            "INSERT INTO checkins (address, last_seen, claimant) VALUES (?, ?, ?)"
            " ON CONFLICT (address) DO UPDATE SET last_seen = excluded.last_seen,"
            " claimant = CASE WHEN checkins.claimant = '' THEN '' ELSE excluded.claimant END")))
        return failed(*m_claim);
    // The claim just made is kept whatever the order of equal times. The
    // "claimant <> ''" lets the partial index serve.
    m_giveUp = std::make_unique<QSqlQuery>(db);
    if (!m_giveUp->prepare(QStringLiteral(
            "DELETE FROM checkins WHERE claimant <> '' AND claimant = ? AND address <> ? AND address NOT IN"
            " (SELECT address FROM checkins WHERE claimant <> '' AND claimant = ? AND address <> ?"
            " ORDER BY last_seen DESC, address LIMIT ?) RETURNING address")))
        return failed(*m_giveUp);
    return true;
}

bool SqlDirectoryStore::run(const std::function<bool()> &operation)
{
    if (!m_connected) {
        if (m_lastAttempt.isValid() && m_lastAttempt.elapsed() < ReconnectIntervalMs)
            return false;
        return connect() && operation();
    }
    if (operation())
        return true;
    // The server may have gone away and come back since the last call: a
    // fresh connection gets one more try; failing that, we wait it out.
    const QString why = m_error;
    if (!connect())
        return false;
    if (operation())
        return true;
    return failed(why);
}

bool SqlDirectoryStore::record(quint32 address, qint64 seenAt)
{
    return run([&] {
        m_record->bindValue(0, qint64(address));
        m_record->bindValue(1, seenAt);
        return m_record->exec() || failed(*m_record);
    });
}

std::optional<QList<quint32>> SqlDirectoryStore::recordClaim(quint32 address, qint64 seenAt,
                                                             const QByteArray &claimant, int kept)
{
    QList<quint32> givenUp;
    const bool recorded = run([&] {
        givenUp.clear();
        QSqlDatabase db = database();
        if (!db.transaction())
            return failed(db.lastError().text());
        m_claim->bindValue(0, qint64(address));
        m_claim->bindValue(1, seenAt);
        m_claim->bindValue(2, QString::fromLatin1(claimant));
        bool done = m_claim->exec() || failed(*m_claim);
        if (done) {
            m_giveUp->bindValue(0, QString::fromLatin1(claimant));
            m_giveUp->bindValue(1, qint64(address));
            m_giveUp->bindValue(2, QString::fromLatin1(claimant));
            m_giveUp->bindValue(3, qint64(address));
            m_giveUp->bindValue(4, std::max(kept - 1, 0));
            done = m_giveUp->exec() || failed(*m_giveUp);
            while (done && m_giveUp->next())
                givenUp.append(quint32(m_giveUp->value(0).toLongLong()));
            m_giveUp->finish();
        }
        if (!done) {
            db.rollback();
            return false;
        }
        return db.commit() || failed(db.lastError().text());
    });
    if (!recorded)
        return std::nullopt;
    return givenUp;
}

std::optional<QList<DirectoryEntry>> SqlDirectoryStore::seenAfter(qint64 time, int limit)
{
    QList<DirectoryEntry> entries;
    const bool read = run([&] {
        entries.clear();
        QSqlQuery query(database());
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT address, last_seen FROM checkins WHERE last_seen > ?"
                                     " ORDER BY last_seen DESC, address LIMIT ?"));
        query.addBindValue(time);
        query.addBindValue(limit);
        if (!query.exec())
            return failed(query);
        while (query.next())
            entries.append({quint32(query.value(0).toLongLong()), query.value(1).toLongLong()});
        return true;
    });
    if (!read)
        return std::nullopt;
    return entries;
}

int SqlDirectoryStore::forgetSeenUpTo(qint64 time)
{
    int forgotten = -1;
    run([&] {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("DELETE FROM checkins WHERE last_seen <= ?"));
        query.addBindValue(time);
        if (!query.exec())
            return failed(query);
        forgotten = query.numRowsAffected();
        return true;
    });
    return forgotten;
}
