#pragma once

#include <QCoreApplication>
#include <QString>

struct Settings;
class UserPrompts;

// Each picker asks for a folder and, on OK, sets its setting at once.
namespace FolderPickers {

// Marked for translation: the windows show them in the user's language.
constexpr const char *SharedPrompt = QT_TRANSLATE_NOOP("UserPrompts", "Please, select a folder to share");
constexpr const char *DownloadsPrompt = QT_TRANSLATE_NOOP("UserPrompts", "select a folder for downloads");
constexpr const char *PrivatePrompt = QT_TRANSLATE_NOOP("UserPrompts", "select a private folder to share");

// The folder followed by a separator, with doubled separators made single.
QString cleaned(const QString &folder);
// The folder followed by a separator, as it comes (a root keeps two).
QString withSeparator(const QString &folder);

// Also creates "@_Downloads" inside the shared folder and takes it as the
// downloads folder when none is set yet.
bool pick_shared_folder(Settings &settings, UserPrompts &prompts);
bool pick_downloads_folder(Settings &settings, UserPrompts &prompts);
bool pick_private_folder(Settings &settings, UserPrompts &prompts);

} // namespace FolderPickers
