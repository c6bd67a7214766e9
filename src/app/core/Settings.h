#pragma once

#include <QString>

class IniFile;

// The user's settings, named by their keys in "orvane.ini", plus the values
// held beside them without a key of their own.
struct Settings
{
    QString nick_name;
    QString shared_folder;
    QString downloads_folder;
    QString name;
    QString country;
    QString lang;
    QString e_mail;
    QString h_page;
    QString interests;
    QString uzer_mess;
    bool minimize = false;
    bool save_log = false;
    bool save_chat = true;
    bool fw__access = false;
    QString private_folder; // key "private"
    QString passw;
    bool board = false;
    QString board_msg;
    int max_bbc = 10;
    int max_up = 4;
    bool acc1 = false;
    bool acc2 = false;
    bool brlog = false;
    // "prefer", "require" or "off": TLS with other Orvane copies.
    QString encryption = QStringLiteral("prefer");
    // "Ask the router to open ports": a private copy asks its router for its ports at Start.
    bool ask_router = true;
    // KiB/s shared by all downloads, and by all uploads; 0: none.
    int download_limit = 0;
    int upload_limit = 0;
    // Downloads running at once; the others wait as "Queued". 0: no cap.
    int downloads_at_once = 4;
    QString fav;
    // Desktop notifications while no window of the program is active.
    bool notify = true;
    // The windows' language ("de", "fr", ...); empty: the desktop's.
    QString language;
    // The main window's place and size: "x,y,width,height" and ",max" when
    // maximised; empty before the first end.
    QString window;

    // Not stored in the file.
    QString machine_id;
    QString country_code;
    bool first_run = false;

    // The favourites: 10-character identifiers written one after another.
    bool isFavourite(const QString &machineId) const;
    void addFavourite(const QString &machineId);
    void removeFavourite(const QString &machineId);
};

// Reads and writes the "user_config" section of "orvane.ini"; every other
// section of the file is left as it is on disk.
class SettingsStore
{
public:
    static constexpr const char *Section = "user_config";
    static constexpr const char *PasswordPrefix = "orvpw";

    explicit SettingsStore(QString iniPath);

    // Defaults for what is missing or unreadable; never fails.
    Settings load_settings() const;
    // At start, before loading: a file that cannot be read at all is moved
    // aside, so that the first save does not destroy it. Returns the line
    // to tell the user, empty when the file was fine or missing.
    QString setAsideUnreadable() const;
    // False, with the reason in `error`, when the file was left as it was.
    bool save_settings(const Settings &settings, QString *error = nullptr) const;

    static Settings fromIni(const IniFile &ini);
    static void toIni(const Settings &settings, IniFile &ini);

    const QString &path() const { return m_path; }

private:
    QString m_path;
};
