#pragma once

#include <QList>
#include <QString>

#include <optional>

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
    // Addresses seen after the given time, the most recent first; nothing on failure.
    std::optional<QList<quint32>> seenAfter(qint64 time);
    // Forgets the addresses not seen after the given time; returns how many, or -1.
    int forgetSeenUpTo(qint64 time);

private:
    bool exec(const QString &statement);

    QString m_fileName;
    QString m_connection;
    QString m_error;
};
