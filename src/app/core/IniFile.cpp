#include "app/core/IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

IniFile IniFile::parse(const QByteArray &text)
{
    IniFile ini;
    Section *current = nullptr;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const int close = line.indexOf(']');
            if (close < 0)
                continue;
            const QByteArray name = line.mid(1, close - 1).trimmed();
            current = ini.findSection(name);
            if (!current) {
                ini.m_sections.append(Section{name, {}});
                current = &ini.m_sections.last();
            }
            continue;
        }
        const int eq = line.indexOf('=');
        if (!current || eq <= 0)
            continue; // junk: a line outside any section or without a key
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key.isEmpty() || value.size() > MaxValueLength || key.contains('\0') || value.contains('\0'))
            continue;
        bool replaced = false;
        for (Entry &e : current->entries) {
            if (sameName(e.key, key)) { // the first occurrence wins, as on Windows
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->entries.append(Entry{key, value});
    }
    return ini;
}

QByteArray IniFile::toText() const
{
    QByteArray out;
    for (const Section &s : m_sections) {
        out += '[' + s.name + "]\r\n";
        for (const Entry &e : s.entries)
            out += e.key + '=' + e.value + "\r\n";
    }
    return out;
}

IniFile IniFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return {};
    return parse(file.read(MaxFileSize));
}

bool IniFile::save(const QString &path) const
{
    // The file holds the private-folder password: make sure it exists with
    // owner-only rights before any content is written, so that the atomic
    // replace below inherits them.
    if (!QFile::exists(path)) {
        QFile create(path);
        if (!create.open(QIODevice::WriteOnly))
            return false;
        create.setPermissions(OwnerOnly);
        create.close();
    } else {
        QFile::setPermissions(path, OwnerOnly);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(OwnerOnly);
    file.write(toText());
    if (!file.commit())
        return false;
    return QFile::setPermissions(path, OwnerOnly);
}

bool IniFile::contains(const QByteArray &sectionName, const QByteArray &key) const
{
    if (const Section *s = section(sectionName)) {
        for (const Entry &e : s->entries)
            if (sameName(e.key, key))
                return true;
    }
    return false;
}

QByteArray IniFile::value(const QByteArray &sectionName, const QByteArray &key,
                          const QByteArray &fallback) const
{
    if (const Section *s = section(sectionName)) {
        for (const Entry &e : s->entries)
            if (sameName(e.key, key))
                return e.value;
    }
    return fallback;
}

void IniFile::setValue(const QByteArray &sectionName, const QByteArray &key, const QByteArray &value)
{
    Section *s = findSection(sectionName);
    if (!s) {
        m_sections.append(Section{sectionName, {}});
        s = &m_sections.last();
    }
    for (Entry &e : s->entries) {
        if (sameName(e.key, key)) {
            e.value = value;
            return;
        }
    }
    s->entries.append(Entry{key, value});
}

void IniFile::removeKey(const QByteArray &sectionName, const QByteArray &key)
{
    if (Section *s = findSection(sectionName))
        s->entries.removeIf([&](const Entry &e) { return sameName(e.key, key); });
}

const IniFile::Section *IniFile::section(const QByteArray &name) const
{
    for (const Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QByteArray &name)
{
    for (Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

void IniFile::replaceSection(const QByteArray &name, const QList<Entry> &entries)
{
    if (Section *s = findSection(name)) {
        s->entries = entries;
        return;
    }
    m_sections.append(Section{name, entries});
}

void IniFile::removeSection(const QByteArray &name)
{
    m_sections.removeIf([&](const Section &s) { return sameName(s.name, name); });
}
