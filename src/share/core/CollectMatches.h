#pragma once

#include "net/core/SecurePreamble.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stop_token>

class ShareIndex;

// The walk behind a search answer, safe on any thread.
namespace SearchWalk {

// Upper-cases the letters a-z only; every other byte stays as it is, so an
// accented letter matches only itself, in its own case.
QByteArray UpperAscii(QByteArray text);

// True when `upperKeyword` (already upper-cased) occurs in `name` upper-cased
// the same way. Only the file's own name takes part, not its folders.
bool NameMatches(const QByteArray &upperKeyword, const QByteArray &name);

// "<i>" id "</i><f>" relative path "</f><z>" size "</z>" CR LF; the size is
// the low 32 bits of the file size read as a signed number.
QByteArray ResultLine(const QByteArray &ownId, const QByteArray &relativePath, qint64 size,
                      int wireLevel = SecurePreamble::PlainLevel);

struct Answer {
    QByteArray lines;
    int count = 0;
    bool truncated = false; // the limit was reached and the walk stopped there
    int foldersRead = 0;    // folders read from the disk, not taken from the index
};

// Walks every folder below `root` (a local folder) depth first, entries in the
// order the file system gives them, and collects a result line for every
// file whose name holds the keyword. Folders are walked, never results.
// The walk never leaves the root: a link that leads out of it, or nowhere,
// is neither followed nor listed, and a folder already walked (the same
// device and inode) is not walked again, so link loops end. Names the
// answer cannot carry (CR, LF, "<", ">", "\\") are left out, and so are the
// folders that bear one: their files could not be asked for. Entries that
// are neither files nor folders (pipes, devices) are left out too. Stops
// once the lines would pass `limit` bytes; gives up, returning nothing, once
// `stop` is requested. `entered`, when set, runs on the walking thread as
// each folder is entered (tests hold a walk there). With an `index`, folders
// that have not changed since it kept them are not read again.
Answer CollectMatches(const QString &root, const QByteArray &keyword, const QByteArray &ownId, qsizetype limit,
                      std::stop_token stop = {}, const std::function<void()> &entered = {},
                      ShareIndex *index = nullptr, int wireLevel = SecurePreamble::PlainLevel);

} // namespace SearchWalk
