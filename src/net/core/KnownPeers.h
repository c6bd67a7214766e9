#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// The keyprint first seen for each machine identifier, kept in the profile's
// "known_peers" file (owner-only, written whole and put in place in one
// step, as orvane.ini is). One line per identifier:
//   IDENTIFIER KEYPRINT FIRST-SEEN(ISO 8601 UTC)
class KnownPeers
{
public:
    static constexpr const char *FileName = "known_peers";

    struct Pin {
        QString keyprint;
        QDateTime firstSeen;
    };

    // Reads `path`; a missing file is an empty list. A damaged file (a line
    // that is not an identifier, a keyprint and a time; too large; unreadable)
    // is set aside as "<path>.bad-<date>" and `report` holds the line that
    // tells the user; the list then starts empty.
    static KnownPeers load(const QString &path, QString *report = nullptr);

    std::optional<Pin> pinned(const QString &identifier) const;
    // Pins `keyprint` for `identifier` (first use, or "Trust new key"), seen
    // now, and writes the file. False, with the reason in `error`, when the
    // file could not be written (the pin is still held in memory), or when
    // the identifier or the keyprint does not have its shape (nothing held:
    // the file could not be read back).
    bool pin(const QString &identifier, const QString &keyprint, QString *error = nullptr);
    const QHash<QString, Pin> &all() const { return m_pins; }

private:
    bool save(QString *error) const;

    QString m_path;
    QHash<QString, Pin> m_pins;
    // Why the file must not be written: a damaged one that could not be
    // moved aside is never written over.
    QString m_unwritable;
};
