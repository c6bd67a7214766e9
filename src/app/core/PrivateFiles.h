#pragma once

#include <QFile>
#include <QString>

// The profile holds secrets (the private-folder password, the control
// token, the transcripts): its folder and files are the owner's alone from
// the moment they exist, never made wider and narrowed afterwards. The
// process umask can only narrow these modes further.
namespace PrivateFiles {

constexpr QFile::Permissions FileMode = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions FolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Opens `file`; when the open creates it, it is created owner-only.
bool open(QFile &file, QIODevice::OpenMode mode);

// Makes the folder `path` (its missing parents the usual way, the folder
// itself owner-only); true when it exists afterwards. An existing folder is
// left as it is.
bool makeFolder(const QString &path);

// Takes the group's and others' access to an existing folder away. Returns
// the line that tells the user what was done (or could not be done), empty
// when the folder was already the owner's alone or this system has no such
// modes.
QString narrowFolder(const QString &path);

} // namespace PrivateFiles
