#include "app/ui/WindowLanguages.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace WindowLanguages {

QList<std::pair<QString, QString>> offered()
{
    // Each in its own language, so that anyone finds theirs.
    return {{QStringLiteral("en"), QStringLiteral("English")},
            {QStringLiteral("de"), QStringLiteral("Deutsch")},
            {QStringLiteral("fr"), QStringLiteral("Français")}};
}

QStringList folders()
{
    const QString bin = QCoreApplication::applicationDirPath();
    // Installed: <prefix>/bin/orvane beside <prefix>/share/orvane/translations;
    // built: the build folder holds the programs and "translations".
    return {QDir::cleanPath(bin + QStringLiteral("/../share/orvane/translations")),
            QDir::cleanPath(bin + QStringLiteral("/translations"))};
}

QString choose(const QString &setting, const QStringList &desktop)
{
    const auto shipped = [](const QString &code) {
        for (const auto &[offeredCode, name] : offered())
            if (offeredCode == code)
                return true;
        return false;
    };
    if (shipped(setting))
        return setting;
    for (const QString &wanted : desktop) {
        const QString code = wanted.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
        if (shipped(code))
            return code;
    }
    return QStringLiteral("en");
}

bool install(QCoreApplication &app, const QString &language)
{
    return install(app, language, folders());
}

bool install(QCoreApplication &app, const QString &language, const QStringList &folders)
{
    if (language == QLatin1String("en"))
        return true; // the texts themselves
    auto *own = new QTranslator(&app);
    bool loaded = false;
    for (const QString &folder : folders) {
        if (own->load(QStringLiteral("orvane_") + language, folder)) {
            loaded = true;
            break;
        }
    }
    if (!loaded) {
        delete own;
        return false;
    }
    QCoreApplication::installTranslator(own);
    // The standard dialogs' buttons ("Cancel", "Open") in the same language.
    auto *qt = new QTranslator(&app);
    if (qt->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return true;
}

} // namespace WindowLanguages
