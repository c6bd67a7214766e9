#pragma once

#include <QString>
#include <QWidget>

// Saves a picture of `window` as NAME.png into $ORVANE_SCREENSHOT_DIR, for a
// person to look at; does nothing when that is not set.
inline void keepPicture(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
