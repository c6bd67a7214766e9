/*
 * Translates between the Settings structure and one section of the ini file. Loading runs each key
 * through a reader that substitutes a fallback for a missing or unusable value, so one bad entry
 * does not spoil the others. Saving goes the other way through toIni(), which turns each setting
 * into text and hands the whole section over at once. SettingsStore keeps only the path, so each
 * load reads the file anew.
 */
#include "app/core/Settings.h"

#include "app/core/IniFile.h"

#include <QDir>
#include <QRandomGenerator>

namespace {

// The found flag lets a caller tell a key stored with an empty value from a key that is absent.
QByteArray raw(const IniFile &ini, const char *key, bool *found = nullptr)
{
    const bool has = ini.contains(SettingsStore::Section, key);
    if (found)
        *found = has;
    return ini.value(SettingsStore::Section, key);
}

// An empty stored value is a valid setting and is returned as empty; the fallback serves only for
// an absent key or an overlong value.
QString readText(const IniFile &ini, const char *key, const QString &fallback)
{
    bool found = false;
    const QByteArray value = raw(ini, key, &found);
    // Longer than anything the program writes: a corrupted line, not a setting.
    return found && value.size() <= IniFile::MaxValueLength ? QString::fromLocal8Bit(value) : fallback;
}

// The whole text must be a number that fits an int: "12" is taken, while "12x" and an empty value
// give the fallback.
int readInt(const IniFile &ini, const char *key, int fallback)
{
    bool ok = false;
    const int value = raw(ini, key).toInt(&ok);
    return ok ? value : fallback;
}

// Held in 8 bits by every peer that reads them: a stored value outside that
// range is as unreadable as one that is not a number.
int readByte(const IniFile &ini, const char *key, int fallback)
{
    // Out-of-range values are replaced, not clamped: with a fallback of 10, a stored 256 or -1
    // reads as 10, not as 255 or 0.
    const int value = readInt(ini, key, fallback);
    return value >= 0 && value <= 255 ? value : fallback;
}

// A count or a rate that cannot be below zero.
int readCount(const IniFile &ini, const char *key, int fallback)
{
    const int value = readInt(ini, key, fallback);
    // Zero is kept as a stored choice; only negative numbers and unreadable text give the
    // fallback.
    return value >= 0 ? value : fallback;
}

// Any nonzero number is true, so "2" and "-1" count as on. Words are not understood: "true" gives
// the fallback.
bool readBool(const IniFile &ini, const char *key, bool fallback)
{
    bool ok = false;
    const qlonglong value = raw(ini, key).toLongLong(&ok);
    return ok ? value != 0 : fallback;
}

QByteArray boolText(bool b)
{
    return b ? "1" : "0";
}

} // namespace

bool Settings::isFavourite(const QString &machineId) const
{
    // fav is one string with the identifiers run together without a separator, and membership is a
    // substring search. The empty identifier is refused first because every string contains the
    // empty string.
    return !machineId.isEmpty() && fav.contains(machineId);
}

void Settings::addFavourite(const QString &machineId)
{
    // Checking first keeps an identifier from being stored twice, which matters because
    // removeFavourite() takes out a single occurrence.
    if (!isFavourite(machineId))
        fav += machineId;
}

void Settings::removeFavourite(const QString &machineId)
{
    const qsizetype at = machineId.isEmpty() ? -1 : fav.indexOf(machineId);
    // Cuts out exactly the identifier's length, so the neighbours close up: removing "cd" from
    // "abcdef" leaves "abef".
    if (at >= 0)
        fav.remove(at, machineId.size());
}

SettingsStore::SettingsStore(QString iniPath)
    : m_path(std::move(iniPath))
{
}

// Fallbacks for nick_name and passw are drawn at random on each call. Until they are saved, two
// loads of the same file can therefore give different values.
Settings SettingsStore::fromIni(const IniFile &ini)
{
    auto *rng = QRandomGenerator::global();
    Settings s;
    s.nick_name = readText(ini, "nick_name", QStringLiteral("user-%1").arg(rng->bounded(4000)));
    s.shared_folder = readText(ini, "shared_folder", QStringLiteral("Local_Shared_Folder_Path"));
    s.downloads_folder = readText(ini, "downloads_folder", QString());
    s.name = readText(ini, "name", QStringLiteral("your_name"));
    s.country = readText(ini, "country", QStringLiteral("Earth !!!"));
    s.lang = readText(ini, "lang", QStringLiteral("----, -------, ------"));
    s.e_mail = readText(ini, "e_mail", QStringLiteral("your_name@example.com"));
    s.h_page = readText(ini, "h_page", QStringLiteral("http://www.example.com/"));
    s.interests = readText(ini, "interests", QStringLiteral("music, files, pictures ..."));
    s.uzer_mess = readText(ini, "uzer_mess", QStringLiteral("user message !!! ..."));
    s.minimize = readBool(ini, "minimize", false);
    s.save_log = readBool(ini, "save_log", false);
    s.save_chat = readBool(ini, "save_chat", true);
    s.fw__access = readBool(ini, "fw__access", false);
    s.private_folder = readText(ini, "private", QStringLiteral("private folder to share"));
    s.passw = readText(ini, "passw",
                       QLatin1String(PasswordPrefix) + QString::number(rng->bounded(100000)));
    s.board = readBool(ini, "board", false);
    s.board_msg = readText(ini, "board_msg", QStringLiteral("a_subject_!!!"));
    // The two byte settings and the counts below are checked for range as they are read, so code
    // using loaded settings does not meet a negative number in them.
    s.max_bbc = readByte(ini, "max_bbc", 10);
    s.max_up = readByte(ini, "max_up", 4);
    s.acc1 = readBool(ini, "acc1", false);
    s.acc2 = readBool(ini, "acc2", false);
    s.brlog = readBool(ini, "brlog", false);
    s.fav = readText(ini, "fav", QString());
    s.encryption = readText(ini, "encryption", QStringLiteral("prefer"));
    s.ask_router = readBool(ini, "ask_router", true);
    s.notify = readBool(ini, "notify", true);
    s.language = readText(ini, "language", QString());
    s.window = readText(ini, "window", QString());
    s.download_limit = readCount(ini, "download_limit", 0);
    s.upload_limit = readCount(ini, "upload_limit", 0);
    s.downloads_at_once = readCount(ini, "downloads_at_once", 4);
    // Derived, not stored: toIni() writes no such key, so each load reports a first run until a
    // downloads folder has been saved.
    s.first_run = s.downloads_folder.isEmpty();
    return s;
}

// The keys here must match those in fromIni(). A setting written but not read, or read but not
// written, would not survive a save and a load.
void SettingsStore::toIni(const Settings &s, IniFile &ini)
{
    // Every key, always, in this order: a new file gets them so.
    const QList<IniFile::Entry> entries = {
        {"nick_name", s.nick_name.toLocal8Bit()},
        {"shared_folder", s.shared_folder.toLocal8Bit()},
        {"downloads_folder", s.downloads_folder.toLocal8Bit()},
        {"name", s.name.toLocal8Bit()},
        {"country", s.country.toLocal8Bit()},
        {"lang", s.lang.toLocal8Bit()},
        {"e_mail", s.e_mail.toLocal8Bit()},
        {"h_page", s.h_page.toLocal8Bit()},
        {"interests", s.interests.toLocal8Bit()},
        {"uzer_mess", s.uzer_mess.toLocal8Bit()},
        {"minimize", boolText(s.minimize)},
        {"save_log", boolText(s.save_log)},
        {"save_chat", boolText(s.save_chat)},
        {"fw__access", boolText(s.fw__access)},
        {"private", s.private_folder.toLocal8Bit()},
        {"passw", s.passw.toLocal8Bit()},
        {"fav", s.fav.toLocal8Bit()},
        {"board_msg", s.board_msg.toLocal8Bit()},
        {"max_bbc", QByteArray::number(s.max_bbc)},
        {"max_up", QByteArray::number(s.max_up)},
        {"board", boolText(s.board)},
        {"brlog", boolText(s.brlog)},
        {"acc1", boolText(s.acc1)},
        {"acc2", boolText(s.acc2)},
        {"encryption", s.encryption.toLocal8Bit()},
        {"ask_router", boolText(s.ask_router)},
        {"notify", boolText(s.notify)},
        {"language", s.language.toLocal8Bit()},
        {"window", s.window.toLocal8Bit()},
        {"download_limit", QByteArray::number(s.download_limit)},
        {"upload_limit", QByteArray::number(s.upload_limit)},
        {"downloads_at_once", QByteArray::number(s.downloads_at_once)},
    };
    QList<IniFile::Entry> clean;
    // Taken by copy because the list is constant and the value is edited in place.
    for (IniFile::Entry e : entries) {
        // A line break in a value would start a new line in the file.
        e.value.replace('\r', ' ').replace('\n', ' ');
        // Each break character becomes one space, so a carriage return plus line feed leaves two.
        // Text with several lines comes back from the file as a single line.
        clean.append(e);
    }
    ini.replaceSection(Section, clean);
}

Settings SettingsStore::load_settings() const
{
    return fromIni(IniFile::load(m_path));
}

QString SettingsStore::setAsideUnreadable() const
{
    IniFile::ReadResult read;
    IniFile::load(m_path, &read);
    // With any other status nothing is moved, and the empty result means there is nothing to tell
    // the user.
    if (read.status != IniFile::ReadResult::Status::Unreadable)
        return {};
    QString error;
    const QString aside = IniFile::setAside(m_path, &error);
    // An empty path from setAside() means the move failed, with the reason in error. Both messages
    // pass all their texts to one arg() call, which substitutes them in a single pass, so a path
    // that contains "%2" is not taken for a placeholder.
    if (aside.isEmpty())
        return QStringLiteral("%1 cannot be read (%2) nor moved aside (%3): it will not be written over")
            .arg(QDir::toNativeSeparators(m_path), read.reason, error);
    return QStringLiteral("%1 cannot be read (%2): kept as %3, a fresh one will be written")
        .arg(QDir::toNativeSeparators(m_path), read.reason, QDir::toNativeSeparators(aside));
}

bool SettingsStore::save_settings(const Settings &settings, QString *error) const
{
    // The settings are written into the IniFile that update() hands to the callback, not into a
    // new one built here. A failure reaches the caller through the return value and the error
    // text.
    return IniFile::update(
        m_path,
        [&](IniFile &ini) {
            toIni(settings, ini);
            return true;
        },
        error);
}
