#include "app/core/IniFile.h"

#include "app/core/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The file's text as 8-bit lines: byte order marks read, line ends of any
// system accepted.
QList<QByteArray> textLines(const QByteArray &raw)
{
    QByteArray text = raw;
    if (text.startsWith("\xEF\xBB\xBF")) {
        text.remove(0, 3);
    } else if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) {
        QStringDecoder decode(text.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = QString(decode(text.mid(2))).toLocal8Bit();
    }
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text.split('\n');
}

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

bool flushToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Puts `from` in the place of `to` in one step, replacing it.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return ::MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                         reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

IniFile IniFile::parse(const QByteArray &text)
{
    IniFile ini;
    Section *current = nullptr;
    for (QByteArray line : textLines(text)) {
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
        if (key.isEmpty() || key.contains('\0') || value.contains('\0'))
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

IniFile IniFile::load(const QString &path, ReadResult *result)
{
    return parse(readWhole(path, result));
}

QByteArray IniFile::readWhole(const QString &path, ReadResult *result, qint64 maxSize)
{
    ReadResult local;
    ReadResult &r = result ? *result : local;
    r = {};
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    r.status = ReadResult::Status::Unreadable;
    // Opening a pipe or a device could block or read without end.
    if (!info.isFile()) {
        r.reason = QStringLiteral("it is not a regular file");
        return {};
    }
    if (info.size() > maxSize) {
        r.reason = maxSize >= 1024 * 1024 ? QStringLiteral("it is larger than %1 MiB").arg(maxSize / (1024 * 1024))
                                          : QStringLiteral("it is larger than %1 KiB").arg(maxSize / 1024);
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.reason = file.errorString();
        return {};
    }
    const QByteArray text = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError || text.size() > maxSize) {
        r.reason = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("it grew while being read");
        return {};
    }
    r.status = ReadResult::Status::Read;
    return text;
}

bool IniFile::save(const QString &path, QString *error) const
{
    return writePrivately(path, toText(), error);
}

bool IniFile::writePrivately(const QString &path, const QByteArray &text, QString *error)
{
    const QFileInfo target(path);
    // Beside the target, so that the final rename stays on one file system.
    const QString temporary = target.absolutePath() + QLatin1Char('/') + target.fileName()
        + QStringLiteral(".new-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QFile file(temporary);
    // The files hold secrets (the private-folder password, the control
    // token): created owner-only, so that no other user ever opens them.
    if (!PrivateFiles::open(file, QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(error, file.errorString());
    bool ok = true;
    QString reason;
    errno = 0;
    if (file.write(text) != text.size()) {
        ok = false;
        // QFile's own text for a short write is "Unknown error".
        reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
    }
    if (ok && !flushToDisk(file)) {
        ok = false;
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    file.close();
    if (ok && file.error() != QFileDevice::NoError) {
        ok = false;
        reason = file.errorString();
    }
    if (ok && !replaceFile(temporary, path)) {
        ok = false;
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ok) {
        QFile::remove(temporary);
        return fail(error, reason);
    }
    return true;
}

bool IniFile::update(const QString &path, const std::function<bool(IniFile &)> &change, QString *error)
{
    // Read the file again so that sections written meanwhile (the resume
    // records, the settings) are kept as they are on disk.
    IniFile::ReadResult read;
    IniFile ini = IniFile::load(path, &read);
    if (read.status == IniFile::ReadResult::Status::Unreadable) {
        if (error)
            *error = QStringLiteral("%1 cannot be read (%2), so it is not written over")
                         .arg(QDir::toNativeSeparators(path), read.reason);
        return false;
    }
    if (!change(ini))
        return true;
    QString reason;
    if (ini.save(path, &reason))
        return true;
    if (error)
        *error = QStringLiteral("%1 could not be written (%2)").arg(QDir::toNativeSeparators(path), reason);
    return false;
}

QString IniFile::setAside(const QString &path, QString *error)
{
    const QString base = path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    // QDir::rename moves folders and pipes as well as files.
    if (!QDir().rename(path, name)) {
        fail(error, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return name;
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
