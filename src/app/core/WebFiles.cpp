/*
 * Resolves a request path to one of a fixed table of files and reads its bytes from the program's
 * resources. The session only decides which page "/" means; a name under "/web/" is looked up the
 * same way with or without one, so the caller has to check the returned open flag.
 */
#include "app/core/WebFiles.h"

#include <QFile>

namespace WebFiles {

namespace {

struct Known {
    const char *name;
    const char *contentType;
    bool open;
};

constexpr Known Files[] = {
    {"index.html", "text/html; charset=utf-8", false},
    {"app.js", "text/javascript; charset=utf-8", false},
    {"signin.html", "text/html; charset=utf-8", true},
    {"signin.js", "text/javascript; charset=utf-8", true},
    {"style.css", "text/css; charset=utf-8", true},
    {"icon.svg", "image/svg+xml", true},
};

} // namespace

std::optional<File> find(const QString &path, bool signedIn)
{
    QString name;
    if (path == QLatin1String("/"))
        name = signedIn ? QStringLiteral("index.html") : QStringLiteral("signin.html");
    else if (path.startsWith(QLatin1String("/web/")))
        name = path.mid(5);
    else
        return std::nullopt;
    // Only a name equal to a table entry reaches the resource path; "/web/../x" gives "../x" and
    // so nothing.
    for (const Known &known : Files) {
        if (name != QLatin1String(known.name))
            continue;
        QFile file(QStringLiteral(":/web/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return File{known.contentType, file.readAll(), known.open};
    }
    return std::nullopt;
}

} // namespace WebFiles
