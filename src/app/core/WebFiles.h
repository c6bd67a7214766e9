#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The web page's files, compiled into the program (nothing is fetched from
// anywhere): "/" and "/web/<name>". The sign-in page and what it uses are
// served to anyone; the page itself only within a session.
namespace WebFiles {

struct File {
    QByteArray contentType;
    QByteArray bytes;
    bool open = false; // served without a session
};

// What `path` names: "/" is the page within a session, the sign-in page
// without one. None for a path that names no file.
std::optional<File> find(const QString &path, bool signedIn);

} // namespace WebFiles
