#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Windows ini text kept as it stands: sections and keys in file order, values
// as raw 8-bit text. Reads CR LF or LF; writes CR LF. Keys compare without
// regard to case, as the Windows profile functions do.
class IniFile
{
public:
    struct Entry {
        QByteArray key;
        QByteArray value;
    };
    struct Section {
        QByteArray name;
        QList<Entry> entries;
    };

    // Values longer than this are treated as unreadable (the key reads as
    // absent), so a corrupted file cannot blow up a nickname or a path.
    static constexpr int MaxValueLength = 4095;
    // Files beyond this size are not read at all.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    static IniFile parse(const QByteArray &text);
    QByteArray toText() const;

    // Loads `path`; a missing, unreadable or oversized file gives an empty ini.
    static IniFile load(const QString &path);
    // Writes atomically, readable and writable by the owner only.
    bool save(const QString &path) const;

    bool contains(const QByteArray &section, const QByteArray &key) const;
    QByteArray value(const QByteArray &section, const QByteArray &key,
                     const QByteArray &fallback = {}) const;
    void setValue(const QByteArray &section, const QByteArray &key, const QByteArray &value);
    void removeKey(const QByteArray &section, const QByteArray &key);

    const Section *section(const QByteArray &name) const;
    // Replaces the section's entries, keeping its place in the file (appended when new).
    void replaceSection(const QByteArray &name, const QList<Entry> &entries);
    void removeSection(const QByteArray &name);
    const QList<Section> &sections() const { return m_sections; }

private:
    Section *findSection(const QByteArray &name);
    QList<Section> m_sections;
};
