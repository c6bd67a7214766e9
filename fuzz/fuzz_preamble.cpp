// The line that opens every connection to the secure port, the bytes after
// it being the plain port's. What the door decides must not depend on how
// the bytes were cut, and a line it takes must be one this program writes.
#include "FuzzInput.h"
#include "net/core/SecurePreamble.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

const Port Served[] = {Port::Control, Port::Link, Port::Chat, Port::Transfer, Port::LinkTransfer, Port::Listing,
                       Port::Board};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool same(const std::optional<SecurePreamble::Line> &a, const std::optional<SecurePreamble::Line> &b)
{
    return a.has_value() == b.has_value() && (!a || (a->port == b->port && a->level == b->level));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzzText(data, size);
    const std::optional<SecurePreamble::Line> line = SecurePreamble::parse(text);
    if (line) {
        const qsizetype end = text.indexOf('\n');
        check(end >= 0 && end <= SecurePreamble::MaxLength);
        check(std::find(std::begin(Served), std::end(Served), line->port) != std::end(Served));
        check(line->level >= 1);
        // What is taken is what this program writes, byte for byte.
        check(SecurePreamble::build(line->port, line->level) == text.left(end + 1));
        check(SecurePreamble::isComplete(text));
    }
    // The door peeks at most one byte past a line's longest: the decision
    // is made on those alone.
    check(same(SecurePreamble::parse(text.left(SecurePreamble::MaxLength + 1)), line));
    // Cut as the socket may hand it over, the first prefix that is complete
    // decides as the whole does; before it, nothing is decided.
    QByteArray arrived;
    for (const QByteArray &piece : fuzzPieces(data, size)) {
        arrived += piece;
        if (!SecurePreamble::isComplete(arrived)) {
            check(!SecurePreamble::parse(arrived));
            continue;
        }
        check(same(SecurePreamble::parse(arrived), SecurePreamble::parse(text.mid(1))));
        break;
    }
    return 0;
}
