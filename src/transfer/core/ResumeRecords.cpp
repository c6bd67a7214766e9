/*
 * Keeps what is needed to resume partial downloads in sections of an INI file, keyed by the
 * partial file's name: remote path, host, and length with digest. Reads go through current() and
 * edits through change(). Outside a batch each call works on the file directly; while a Batch
 * lives, reads and edits share one loaded copy, and flush() replays the edits on the file when the
 * last Batch ends.
 */
#include "transfer/core/ResumeRecords.h"

#include <QSet>

#include <utility>

namespace {

bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

} // namespace

ResumeRecords::ResumeRecords(QString iniPath)
    : m_path(std::move(iniPath))
{
}

// Key and value must each fit on one INI line and read back unchanged, hence no line breaks, no
// "=" in the key and no blanks at either end. Empty ones are refused too.
bool ResumeRecords::storable(const QString &tempName, const QByteArray &remotePath)
{
    const QByteArray key = tempName.toLocal8Bit();
    return !key.isEmpty() && !hasLineBreak(key) && !key.contains('=') && key.trimmed() == key
        && !remotePath.isEmpty() && !hasLineBreak(remotePath) && remotePath.trimmed() == remotePath
        && remotePath.size() <= MaxPathLength;
}

const char *ResumeRecords::sectionOf(const QString &tempName)
{
    return tempName.contains(QLatin1Char('/')) ? FolderSection : Section;
}

ResumeRecords::Batch::Batch(const ResumeRecords &records)
    : m_records(records)
{
    ++m_records.m_batchDepth;
}

// Batches may nest; only the outermost one writes.
ResumeRecords::Batch::~Batch()
{
    if (--m_records.m_batchDepth == 0)
        m_records.flush();
}

// An edit made in a batch runs twice, on the shared copy now and on the file in flush(). It must
// therefore own its captures and depend on nothing but the IniFile it is given. True in a batch
// means accepted, not saved; a failed save is reported later through m_reportFailure.
bool ResumeRecords::change(std::function<bool(IniFile &)> edit) const
{
    if (m_batchDepth > 0) {
        current();
        if (edit(*m_batched))
            m_batchEdits << std::move(edit);
        return true;
    }
    QString error;
    const bool written = IniFile::update(m_path, edit, &error);
    if (!written && m_reportFailure)
        m_reportFailure(QStringLiteral("Download resume records not saved: %1").arg(error));
    return written;
}

// Runs at batch depth 0, so the change() below goes to the file instead of queueing again. The
// edits and the copy are taken out first, which leaves the next batch a fresh start.
void ResumeRecords::flush() const
{
    const QList<std::function<bool(IniFile &)>> edits = std::exchange(m_batchEdits, {});
    m_batched.reset();
    if (edits.isEmpty())
        return;
    // Replayed on the file as it is now: whatever else changed in it stays.
    change([&edits](IniFile &ini) {
        bool changed = false;
        // The edit stands left of the "||" so that it runs even when an earlier one has already
        // changed something.
        for (const auto &edit : edits)
            changed = edit(ini) || changed;
        return changed;
    });
}

// The reference stays good only until the next call outside a batch, which loads m_read anew, or
// until the batch is flushed.
const IniFile &ResumeRecords::current() const
{
    if (m_batchDepth > 0) {
        if (!m_batched)
            m_batched = IniFile::load(m_path);
        return *m_batched;
    }
    m_read = IniFile::load(m_path);
    return m_read;
}

bool ResumeRecords::write(const QString &tempName, const QByteArray &remotePath, const QString &host) const
{
    if (!storable(tempName, remotePath))
        return false;
    const QByteArray address = host.toLatin1();
    return change([tempName, remotePath, address](IniFile &ini) {
        ini.setValue(sectionOf(tempName), tempName.toLocal8Bit(), remotePath);
        // An empty or unstorable host removes the old entry, so that the new path is not paired
        // with an earlier host.
        if (storable(tempName, address))
            ini.setValue(HostSection, tempName.toLocal8Bit(), address);
        else
            ini.removeKey(HostSection, tempName.toLocal8Bit());
        return true;
    });
}

void ResumeRecords::remove(const QString &tempName) const
{
    change([tempName](IniFile &ini) {
        const QByteArray key = tempName.toLocal8Bit();
        const char *section = sectionOf(tempName);
        if (!ini.contains(section, key) && !ini.contains(HostSection, key) && !ini.contains(DigestSection, key))
            return false;
        ini.removeKey(section, key);
        ini.removeKey(HostSection, key);
        ini.removeKey(DigestSection, key);
        return true;
    });
}

QByteArray ResumeRecords::value(const QString &tempName) const
{
    return current().value(sectionOf(tempName), tempName.toLocal8Bit());
}

QString ResumeRecords::host(const QString &tempName) const
{
    return QString::fromLatin1(current().value(HostSection, tempName.toLocal8Bit()));
}

// Stored as length, blank, digest, for example "4096 ab12". An empty digest leaves a trailing
// blank, which storable() refuses.
void ResumeRecords::writeHeld(const QString &tempName, const Held &held) const
{
    const QByteArray value = QByteArray::number(held.length) + ' ' + held.digest;
    if (held.length < 0 || !storable(tempName, value))
        return;
    change([tempName, value](IniFile &ini) {
        ini.setValue(DigestSection, tempName.toLocal8Bit(), value);
        return true;
    });
}

ResumeRecords::Held ResumeRecords::held(const QString &tempName) const
{
    const QList<QByteArray> parts =
        current().value(DigestSection, tempName.toLocal8Bit()).split(' ');
    bool ok = false;
    // Exactly two parts are accepted. A missing record gives an empty value, hence one part, and
    // ends like a malformed one in a default Held.
    const qint64 length = parts.size() == 2 ? parts[0].toLongLong(&ok) : -1;
    if (!ok || length < 0)
        return {};
    return Held{length, parts[1]};
}

void ResumeRecords::forgetHeld(const QString &tempName) const
{
    change([tempName](IniFile &ini) {
        const QByteArray key = tempName.toLocal8Bit();
        if (!ini.contains(DigestSection, key))
            return false;
        ini.removeKey(DigestSection, key);
        return true;
    });
}

QStringList ResumeRecords::keys() const
{
    QStringList names;
    const IniFile &ini = current();
    for (const char *name : {Section, FolderSection})
        if (const IniFile::Section *section = ini.section(name))
            for (const IniFile::Entry &entry : section->entries)
                names << QString::fromLocal8Bit(entry.key);
    return names;
}

// Drops records from all four sections when their partial file is gone, including host or digest
// entries left without a path.
void ResumeRecords::prune(const std::function<bool(const QString &tempName)> &partialExists) const
{
    // Judged now: the partial files are looked at once, not again at a batch's end.
    QSet<QByteArray> gone;
    const IniFile &now = current();
    for (const char *name : {Section, FolderSection, HostSection, DigestSection})
        if (const IniFile::Section *section = now.section(name))
            for (const IniFile::Entry &entry : section->entries)
                if (!partialExists(QString::fromLocal8Bit(entry.key)))
                    gone.insert(entry.key);
    if (gone.isEmpty())
        return;
    // Works from the names gathered above, held by value for the replay. A record written later in
    // the same batch under one of these names is replayed after this edit and so survives.
    change([gone](IniFile &ini) {
        bool changed = false;
        for (const char *name : {Section, FolderSection, HostSection, DigestSection}) {
            const IniFile::Section *section = ini.section(name);
            if (!section)
                continue;
            QList<IniFile::Entry> kept;
            for (const IniFile::Entry &entry : section->entries)
                if (!gone.contains(entry.key))
                    kept << entry;
            if (kept.size() == section->entries.size())
                continue;
            ini.replaceSection(name, kept);
            changed = true;
        }
        return changed;
    });
}
