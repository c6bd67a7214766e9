#pragma once

#include "directory/DirectoryStore.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <functional>
#include <memory>

// A store in an SQL database through Qt SQL. The statements are common to
// the back-ends; each says how to connect and what its schema is. A lost
// connection (a database server restarted) is opened again on the next call.
class SqlDirectoryStore : public DirectoryStore
{
public:
    ~SqlDirectoryStore() override;
    SqlDirectoryStore(const SqlDirectoryStore &) = delete;
    SqlDirectoryStore &operator=(const SqlDirectoryStore &) = delete;

    bool open() override;
    QString errorString() const override { return m_error; }
    bool record(quint32 address, qint64 seenAt) override;
    std::optional<QList<quint32>> recordClaim(quint32 address, qint64 seenAt, const QByteArray &claimant,
                                              int kept) override;
    std::optional<QList<DirectoryEntry>> seenAfter(qint64 time, int limit) override;
    int forgetSeenUpTo(qint64 time) override;

protected:
    explicit SqlDirectoryStore(const QString &driver);

    // Sets the connection's name, host and options on `db` before it opens.
    virtual void configure(QSqlDatabase &db) const = 0;
    // Brings the open database's schema up, creating what is missing.
    virtual bool createSchema() = 0;

    QSqlDatabase database() const;
    bool exec(const QString &statement);
    bool failed(const QSqlQuery &query);
    bool failed(const QString &why);

private:
    bool connect();
    bool tryConnect();
    bool run(const std::function<bool()> &operation);

    QString m_driver;
    QString m_connection;
    QString m_error;
    // Prepared once per connection: a check-in is one step of a compiled statement.
    std::unique_ptr<QSqlQuery> m_record;
    std::unique_ptr<QSqlQuery> m_claim;
    std::unique_ptr<QSqlQuery> m_giveUp;
    bool m_connected = false;
    QElapsedTimer m_lastAttempt;
};
