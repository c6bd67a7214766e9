#pragma once

#include <QByteArray>
#include <QList>

// Reading a folder listing that a peer sent: the owner's identifier from
// "<ix>", then its "<d>" folder and "<f>" file lines in the order given.
// A listing comes from a stranger, so what it may cost us is bounded here.
namespace ExplorerListing {

// A real line is a name of at most a few hundred bytes plus its tags and
// size; anything much longer is not a listing line.
constexpr qsizetype MaxLineLength = 1024;
// Entries shown from one folder. Far beyond any folder a user browses by
// hand, and small enough that the tree and list stay quick.
constexpr int MaxEntries = 20000;

struct Entry {
    bool folder = false;
    QByteArray name;
    QByteArray size; // file lines only: the text as listed
};

struct Listing {
    QByteArray owner; // the 10 characters after "<ix>"
    QList<Entry> entries;
    int folders = 0;
    int files = 0;
    bool cut = false; // more than MaxEntries were listed
};

// CR LF, CR or LF end a line. Lines that are not a well-formed header,
// folder or file line are skipped: too long, an empty or unusable name
// ("." or "..", a path separator, control bytes), a file line without "<|>"
// or whose size is not a signed 32-bit decimal number.
Listing read(const QByteArray &text);

} // namespace ExplorerListing
