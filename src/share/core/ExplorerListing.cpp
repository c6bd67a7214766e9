/*
 * Turns a listing's raw text into a Listing in one forward pass. Each line is viewed in place and
 * sorted by its leading tag, and only the parts kept are copied out. Unusable lines vanish without
 * a trace in the result; stopping at MaxEntries is the one loss it reports.
 */
#include "share/core/ExplorerListing.h"

#include "net/core/WireSize.h"

#include <algorithm>
#include <limits>

namespace ExplorerListing {

namespace {

// QByteArray::mid's clamping, on a view.
QByteArrayView cut(QByteArrayView text, qsizetype pos, qsizetype count = -1)
{
    pos = std::min(pos, text.size());
    const qsizetype left = text.size() - pos;
    return text.sliced(pos, count < 0 ? left : std::min(count, left));
}

bool usableName(QByteArrayView name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    // Plain char may be signed: without the cast, bytes from 0x80 up would compare below 0x20 and
    // non-ASCII names would be refused.
    for (char c : name)
        if (uchar(c) < 0x20 || c == '\\' || c == '/')
            return false;
    return true;
}


} // namespace

Listing read(const QByteArray &text)
{
    Listing listing;
    bool ownerSeen = false;
    const qsizetype end = text.size();
    qsizetype start = 0;
    while (start < end) {
        qsizetype stop = start;
        while (stop < end && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        const QByteArrayView line = QByteArrayView(text).sliced(start, stop - start);
        // After an unterminated last line this is end + 1, which the loop's < still stops on.
        start = stop + 1;
        if (stop < end && text[stop] == '\r' && start < end && text[start] == '\n')
            ++start;
        if (line.size() > MaxLineLength)
            continue;
        if (line.startsWith("<ix>")) {
            // Even an empty first header counts, so a later one cannot replace the owner.
            if (!ownerSeen)
                listing.owner = cut(line, 4, 10).toByteArray();
            ownerSeen = true;
            continue;
        }
        Entry entry;
        if (line.startsWith("<d>")) {
            entry.folder = true;
            entry.name = cut(line, 3).toByteArray();
        } else if (line.startsWith("<f>")) {
            // At least 3, since the line starts with "<f>", so the count below is never negative,
            // which cut takes as "to the end". "<f><|>5" gives bar 3 and an empty name, dropped
            // below.
            const qsizetype bar = line.indexOf("<|>");
            if (bar < 0)
                continue;
            entry.name = cut(line, 3, bar - 3).toByteArray();
            // Kept as the size it stands for: a plain peer's negative one is
            // the low half of a file of 2 to 4 GiB.
            const std::optional<qint64> size = WireSize::read(cut(line, bar + 3));
            if (!size)
                continue;
            entry.size = QByteArray::number(*size);
        } else {
            continue;
        }
        if (!usableName(entry.name))
            continue;
        // Tested only once an entry has proved usable, so exactly MaxEntries of them leave cut
        // false.
        if (listing.entries.size() >= MaxEntries) {
            listing.cut = true;
            break;
        }
        ++(entry.folder ? listing.folders : listing.files);
        listing.entries.append(std::move(entry));
    }
    return listing;
}

} // namespace ExplorerListing
