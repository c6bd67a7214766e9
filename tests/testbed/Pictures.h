#pragma once

#include <QString>
#include <QWidget>

// Pictures of windows for a person to look at: saved as NAME.png in the
// folder that ORVANE_SCREENSHOT_DIR names, when it is set. Widget tests only.
inline void keepPicture(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
