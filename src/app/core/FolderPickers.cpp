/*
 * Asks the user for a folder through the prompts and stores it with a trailing separator, so that
 * names can be appended directly. Cancelling returns false and leaves the settings untouched.
 */
#include "app/core/FolderPickers.h"

#include "app/core/Settings.h"
#include "app/core/UserPrompts.h"

#include <QDir>

namespace FolderPickers {

QString withSeparator(const QString &folder)
{
    // On Unix "/srv" becomes "/srv/", but the root "/" becomes "//".
    return QDir::toNativeSeparators(folder) + QDir::separator();
}

QString cleaned(const QString &folder)
{
    const QString sep = QDir::separator();
    QString text = withSeparator(folder);
    // Folds the doubled separator of a root: "//" is "/" again.
    text.replace(sep + sep, sep);
    return text;
}

bool pick_shared_folder(Settings &settings, UserPrompts &prompts)
{
    const auto chosen = prompts.chooseFolder(QString::fromLatin1(SharedPrompt));
    if (!chosen)
        return false;
    settings.shared_folder = cleaned(*chosen);
    if (settings.downloads_folder.isEmpty()) {
        // The shared folder already ends in a separator: "/srv/" gives "/srv/@_Downloads".
        const QString downloads = settings.shared_folder + QStringLiteral("@_Downloads");
        // Only a folder made now is taken: an existing one stays unset.
        if (!QDir(downloads).exists() && QDir().mkdir(downloads))
            settings.downloads_folder = cleaned(downloads);
    }
    return true;
}

bool pick_downloads_folder(Settings &settings, UserPrompts &prompts)
{
    const auto chosen = prompts.chooseFolder(QString::fromLatin1(DownloadsPrompt));
    if (!chosen)
        return false;
    // Stored without folding doubled separators, unlike the other two folders.
    settings.downloads_folder = withSeparator(*chosen);
    return true;
}

bool pick_private_folder(Settings &settings, UserPrompts &prompts)
{
    const auto chosen = prompts.chooseFolder(QString::fromLatin1(PrivatePrompt));
    if (!chosen)
        return false;
    settings.private_folder = cleaned(*chosen);
    return true;
}

} // namespace FolderPickers
