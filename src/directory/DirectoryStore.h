#pragma once

#include <QList>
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

// The copies that have checked in: one entry per IPv4 address with the time
// it was last seen and, when another address spoke for it, that claimant;
// kept so that a restart loses nothing. Times are milliseconds since the
// epoch, given by the caller.
class DirectoryStore
{
public:
    virtual ~DirectoryStore() = default;

    // The store that `location` names: a PostgreSQL server for
    // "postgresql://user@host:port/dbname", else an SQLite file.
    static std::unique_ptr<DirectoryStore> create(const QString &location);
    static bool isPostgresAddress(const QString &location);

    // Creates what is missing of the schema.
    virtual bool open() = 0;
    virtual QString errorString() const = 0;

    // A copy that checked in from the address itself; it is nobody's claim.
    virtual bool record(quint32 address, qint64 seenAt) = 0;
    // An address that `claimant` spoke for. An entry that its own address
    // checked in for stays its own. The claimant keeps its `kept` most
    // recent claims; the addresses it gave up are returned, nothing on failure.
    virtual std::optional<QList<quint32>> recordClaim(quint32 address, qint64 seenAt,
                                                      const QByteArray &claimant, int kept) = 0;
    // At most `limit` entries seen after the given time, the most recent
    // first, a tie to the lower address; nothing on failure.
    virtual std::optional<QList<DirectoryEntry>> seenAfter(qint64 time, int limit) = 0;
    // Forgets the addresses not seen after the given time; returns how many, or -1.
    virtual int forgetSeenUpTo(qint64 time) = 0;
};
