#include "transfer/core/ResumeRecords.h"

#include "app/core/IniFile.h"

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

bool ResumeRecords::change(const std::function<bool(IniFile &)> &edit) const
{
    QString error;
    const bool written = IniFile::update(m_path, edit, &error);
    if (!written && m_reportFailure)
        m_reportFailure(QStringLiteral("Download resume records not saved: %1").arg(error));
    return written;
}

bool ResumeRecords::write(const QString &tempName, const QByteArray &remotePath, const QString &host) const
{
    if (!storable(tempName, remotePath))
        return false;
    const QByteArray address = host.toLatin1();
    return change([&](IniFile &ini) {
        ini.setValue(sectionOf(tempName), tempName.toLocal8Bit(), remotePath);
        if (storable(tempName, address))
            ini.setValue(HostSection, tempName.toLocal8Bit(), address);
        else
            ini.removeKey(HostSection, tempName.toLocal8Bit());
        return true;
    });
}

void ResumeRecords::remove(const QString &tempName) const
{
    change([&](IniFile &ini) {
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
    return IniFile::load(m_path).value(sectionOf(tempName), tempName.toLocal8Bit());
}

QString ResumeRecords::host(const QString &tempName) const
{
    return QString::fromLatin1(IniFile::load(m_path).value(HostSection, tempName.toLocal8Bit()));
}

void ResumeRecords::writeHeld(const QString &tempName, const Held &held) const
{
    const QByteArray value = QByteArray::number(held.length) + ' ' + held.digest;
    if (held.length < 0 || !storable(tempName, value))
        return;
    change([&](IniFile &ini) {
        ini.setValue(DigestSection, tempName.toLocal8Bit(), value);
        return true;
    });
}

ResumeRecords::Held ResumeRecords::held(const QString &tempName) const
{
    const QList<QByteArray> parts =
        IniFile::load(m_path).value(DigestSection, tempName.toLocal8Bit()).split(' ');
    bool ok = false;
    const qint64 length = parts.size() == 2 ? parts[0].toLongLong(&ok) : -1;
    if (!ok || length < 0)
        return {};
    return Held{length, parts[1]};
}

void ResumeRecords::forgetHeld(const QString &tempName) const
{
    change([&](IniFile &ini) {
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
    const IniFile ini = IniFile::load(m_path);
    for (const char *name : {Section, FolderSection})
        if (const IniFile::Section *section = ini.section(name))
            for (const IniFile::Entry &entry : section->entries)
                names << QString::fromLocal8Bit(entry.key);
    return names;
}

void ResumeRecords::prune(const std::function<bool(const QString &tempName)> &partialExists) const
{
    change([&](IniFile &ini) {
        bool changed = false;
        for (const char *name : {Section, FolderSection, HostSection, DigestSection}) {
            const IniFile::Section *section = ini.section(name);
            if (!section)
                continue;
            QList<IniFile::Entry> kept;
            for (const IniFile::Entry &entry : section->entries)
                if (partialExists(QString::fromLocal8Bit(entry.key)))
                    kept << entry;
            if (kept.size() == section->entries.size())
                continue;
            ini.replaceSection(name, kept);
            changed = true;
        }
        return changed;
    });
}
