#include "share/core/DigestCache.h"

#include "app/core/IniFile.h"
#include "share/core/FileDigest.h"
#include "share/core/ShareFolder.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace {

// A hundred thousand lines of a few hundred bytes; anything larger was not written here.
constexpr qint64 MaxFileSize = 256 * 1024 * 1024;

std::optional<qint64> signedField(const QByteArray &field)
{
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<quint64> unsignedField(const QByteArray &field)
{
    bool ok = false;
    const quint64 value = field.toULongLong(&ok);
    return ok && !field.startsWith('-') && !field.startsWith('+') ? std::optional(value) : std::nullopt;
}

} // namespace

DigestCache::DigestCache(QString path, qsizetype maxEntries, qint64 settledNs)
    : m_path(std::move(path))
    , m_maxEntries(std::max<qsizetype>(1, maxEntries))
    , m_settledNs(settledNs)
{
}

std::optional<DigestCache::Identity> DigestCache::identityOf(const QString &path)
{
    Identity identity;
    if (!ShareFolder::fileStamp(path, &identity.stamp, &identity.size, &identity.takenNs))
        return std::nullopt;
    return identity;
}

std::optional<QByteArray> DigestCache::find(const QString &path)
{
    const std::optional<Identity> now = identityOf(path);
    std::lock_guard lock(m_mutex);
    const auto it = m_byPath.constFind(path);
    if (it == m_byPath.constEnd())
        return std::nullopt;
    const Entries::iterator entry = *it;
    if (!now || !(entry->identity == *now)) {
        eraseLocked(entry); // never right again
        return std::nullopt;
    }
    m_entries.splice(m_entries.begin(), m_entries, entry);
    return entry->digest;
}

bool DigestCache::store(const QString &path, const Identity &identity, const QByteArray &digest)
{
    if (digest.size() != Sha256::Size)
        return false;
    if (std::max(identity.stamp.modifiedNs, identity.stamp.changedNs) > identity.takenNs - m_settledNs)
        return false;
    const std::optional<Identity> now = identityOf(path);
    if (!now || !(*now == identity))
        return false;
    std::lock_guard lock(m_mutex);
    insertLocked({path, identity, digest}, true);
    return true;
}

std::optional<QByteArray> DigestCache::digestOf(const QString &path, const std::function<bool()> &giveUp)
{
    if (std::optional<QByteArray> kept = find(path))
        return kept;
    const std::optional<Identity> before = identityOf(path);
    if (!before)
        return std::nullopt;
    const std::optional<QByteArray> digest = digestOfFile(path, -1, giveUp);
    if (!digest)
        return std::nullopt;
    // A file written to while it was read has a digest of no version of it.
    const std::optional<Identity> after = identityOf(path);
    if (!after || !(*after == *before))
        return std::nullopt;
    store(path, *before, *digest);
    return digest;
}

bool DigestCache::load()
{
    IniFile::ReadResult read;
    const QByteArray text = IniFile::readWhole(m_path, &read, MaxFileSize);
    if (read.status != IniFile::ReadResult::Status::Read)
        return read.status == IniFile::ReadResult::Status::Missing;
    std::lock_guard lock(m_mutex);
    for (qsizetype start = 0; start < text.size() && m_byPath.size() < m_maxEntries;) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(start, end - start);
        start = end + 1;
        // Six fields, then the path, which may hold spaces.
        QList<QByteArray> fields;
        qsizetype at = 0;
        for (int n = 0; n < 6; ++n) {
            const qsizetype space = line.indexOf(' ', at);
            if (space < 0)
                break;
            fields << line.mid(at, space - at);
            at = space + 1;
        }
        if (fields.size() != 6)
            continue;
        const QString path = QString::fromUtf8(line.mid(at));
        const std::optional<QByteArray> digest = digestFromHex(fields.at(0));
        const std::optional<qint64> size = signedField(fields.at(1));
        const std::optional<qint64> modified = signedField(fields.at(2));
        const std::optional<qint64> changed = signedField(fields.at(3));
        const std::optional<quint64> device = unsignedField(fields.at(4));
        const std::optional<quint64> inode = unsignedField(fields.at(5));
        if (!digest || !size || *size < 0 || !modified || !changed || !device || !inode || !QDir::isAbsolutePath(path)
            || m_byPath.contains(path))
            continue;
        insertLocked({path, Identity{*size, {*modified, *changed, *device, *inode}, 0}, *digest}, false);
    }
    return true;
}

bool DigestCache::save(QString *error)
{
    QByteArray text;
    quint64 changes = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_changes == m_savedChanges)
            return true;
        changes = m_changes;
        for (const Entry &entry : m_entries) {
            const QByteArray path = entry.path.toUtf8();
            if (path.contains('\n'))
                continue; // a name a line cannot hold is hashed again after a restart
            const ShareIndex::Stamp &stamp = entry.identity.stamp;
            text += digestHex(entry.digest) + ' ' + QByteArray::number(entry.identity.size) + ' '
                + QByteArray::number(stamp.modifiedNs) + ' ' + QByteArray::number(stamp.changedNs) + ' '
                + QByteArray::number(stamp.device) + ' ' + QByteArray::number(stamp.inode) + ' ' + path + '\n';
        }
    }
    QString reason;
    if (!IniFile::writePrivately(m_path, text, &reason)) {
        if (error)
            *error = QStringLiteral("%1 could not be written (%2)").arg(QDir::toNativeSeparators(m_path), reason);
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_savedChanges = changes;
    return true;
}

bool DigestCache::isDirty() const
{
    std::lock_guard lock(m_mutex);
    return m_changes != m_savedChanges;
}

qsizetype DigestCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_byPath.size();
}

void DigestCache::insertLocked(Entry entry, bool front)
{
    if (const auto old = m_byPath.constFind(entry.path); old != m_byPath.constEnd())
        eraseLocked(*old);
    const QString path = entry.path;
    const auto it = m_entries.insert(front ? m_entries.begin() : m_entries.end(), std::move(entry));
    m_byPath.insert(path, it);
    while (m_byPath.size() > m_maxEntries)
        eraseLocked(std::prev(m_entries.end()));
    if (front)
        ++m_changes;
}

void DigestCache::eraseLocked(Entries::iterator it)
{
    m_byPath.remove(it->path);
    m_entries.erase(it);
    ++m_changes;
}
