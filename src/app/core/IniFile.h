#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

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

    // The longest value the program itself writes; a longer stored value is
    // kept as it is, and only the settings take their default for it.
    static constexpr int MaxValueLength = 4095;
    // Files beyond this size are not read at all.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Reads a UTF-8 byte order mark, a UTF-16 file with its mark (turned into
    // 8-bit text), and CR LF, LF or CR line ends.
    static IniFile parse(const QByteArray &text);
    QByteArray toText() const;

    struct ReadResult {
        enum class Status { Missing, Read, Unreadable };
        Status status = Status::Missing;
        // Why an unreadable file could not be read.
        QString reason;
    };
    // Loads `path`. A missing file gives an empty ini; so does an unreadable
    // one (too large, not a regular file, a read error), which `result`
    // tells apart so that nobody writes over it.
    static IniFile load(const QString &path, ReadResult *result = nullptr);
    // The bytes of any file read the same way, refused beyond `maxSize`.
    static QByteArray readWhole(const QString &path, ReadResult *result = nullptr, qint64 maxSize = MaxFileSize);
    // Writes the whole text to a new file beside `path`, flushed to the disk,
    // then puts it in place of `path` in one step, readable and writable by
    // the owner only: a failed save leaves the old file as it was.
    bool save(const QString &path, QString *error = nullptr) const;
    // The same for any text: the way every file that holds a secret is written.
    static bool writePrivately(const QString &path, const QByteArray &text, QString *error = nullptr);
    // A change to the file on disk: read it afresh (so that what others
    // wrote meanwhile is kept), change it, write it whole. A file that exists
    // but cannot be read is never written over. False, with the reason in
    // `error`, when nothing could be written. `change` returns whether it
    // changed anything; when not, nothing is written and the answer is true.
    static bool update(const QString &path, const std::function<bool(IniFile &)> &change, QString *error = nullptr);
    // Moves an unreadable file out of the way as "<path>.bad-<date>" and
    // returns that name; empty when it could not be moved (`error` says why).
    static QString setAside(const QString &path, QString *error = nullptr);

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
