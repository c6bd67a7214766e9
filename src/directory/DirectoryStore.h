#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <optional>

// One listed copy: its IPv4 address and when it last checked in.
struct DirectoryEntry
{
    quint32 address = 0;
    qint64 lastSeen = 0;

    friend bool operator==(const DirectoryEntry &, const DirectoryEntry &) = default;
};

// The copies that have checked in: one row per IPv4 address with the time it
// was last seen, kept in an SQLite file so that a restart loses nothing.
// Times are milliseconds since the epoch, given by the caller.
class DirectoryStore
{
public:
    explicit DirectoryStore(const QString &fileName);
    ~DirectoryStore();
    DirectoryStore(const DirectoryStore &) = delete;
    DirectoryStore &operator=(const DirectoryStore &) = delete;

    bool open();
    QString errorString() const { return m_error; }

    bool record(quint32 address, qint64 seenAt);
    // At most `limit` entries seen after the given time, the most recent
    // first; nothing on failure.
    std::optional<QList<DirectoryEntry>> seenAfter(qint64 time, int limit);
    // Forgets the addresses not seen after the given time; returns how many, or -1.
    int forgetSeenUpTo(qint64 time);

private:
    bool exec(const QString &statement);
    bool failed(const QSqlQuery &query);

    QString m_fileName;
    QString m_connection;
    QString m_error;
    // Prepared once: a check-in is then one step of an already compiled statement.
    std::unique_ptr<QSqlQuery> m_record;
};
