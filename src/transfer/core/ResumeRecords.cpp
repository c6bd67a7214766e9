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
        && remotePath.size() <= IniFile::MaxValueLength;
}

bool ResumeRecords::write(const QString &tempName, const QByteArray &remotePath) const
{
    if (!storable(tempName, remotePath))
        return false;
    IniFile ini = IniFile::load(m_path);
    ini.setValue(Section, tempName.toLocal8Bit(), remotePath);
    return ini.save(m_path);
}

void ResumeRecords::remove(const QString &tempName) const
{
    IniFile ini = IniFile::load(m_path);
    if (!ini.contains(Section, tempName.toLocal8Bit()))
        return;
    ini.removeKey(Section, tempName.toLocal8Bit());
    ini.save(m_path);
}

QByteArray ResumeRecords::value(const QString &tempName) const
{
    return IniFile::load(m_path).value(Section, tempName.toLocal8Bit());
}

QStringList ResumeRecords::keys() const
{
    QStringList names;
    const IniFile ini = IniFile::load(m_path);
    if (const IniFile::Section *section = ini.section(Section))
        for (const IniFile::Entry &entry : section->entries)
            names << QString::fromLocal8Bit(entry.key);
    return names;
}

void ResumeRecords::prune(const std::function<bool(const QString &tempName)> &partialExists) const
{
    IniFile ini = IniFile::load(m_path);
    const IniFile::Section *section = ini.section(Section);
    if (!section)
        return;
    QList<IniFile::Entry> kept;
    for (const IniFile::Entry &entry : section->entries)
        if (partialExists(QString::fromLocal8Bit(entry.key)))
            kept << entry;
    if (kept.size() == section->entries.size())
        return;
    ini.replaceSection(Section, kept);
    ini.save(m_path);
}
