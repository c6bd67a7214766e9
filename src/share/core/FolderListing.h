#pragma once

#include "net/core/SecurePreamble.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <stop_token>

// The answer to a successful folder request:
//   "<ix>" id "</ix>" CR LF, then "<d>" name CR LF per subfolder, then
//   "<f>" name "<|>" size CR LF per file, then "<tzzend>" with nothing after.
// Folder lines and file lines are each sorted case-insensitively by the whole
// line in `locale`'s collation. Every entry is listed, hidden ones too, except
// "." and "..", names the format cannot carry (CR, LF, "<", ">", "\\"), and,
// when `confineTo` (a canonical root) is given, links that resolve outside it
// or nowhere: a request for them would be refused anyway, and their sizes
// would tell about files outside the root. Sizes are written as a
// connection of `wireLevel` writes them (WireSize). Safe on any thread;
// gives up, returning nothing, once `stop` is requested.
QByteArray BuildFolderListing(const QString &folder, const QByteArray &ownId, const QString &confineTo = {},
                              const QLocale &locale = QLocale().collation(), std::stop_token stop = {},
                              int wireLevel = SecurePreamble::PlainLevel);
