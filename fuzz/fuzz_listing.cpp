// A folder listing as the explorer reads it: pieces gathered up to the end
// marker, then its lines.
#include "FuzzInput.h"
#include "net/core/Framing.h"
#include "share/core/ExplorerListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ListingAccumulator gathered(1024 * 1024);
    for (const QByteArray &piece : fuzzPieces(data, size)) {
        if (gathered.append(piece) != ListingAccumulator::State::Partial)
            break;
    }
    ExplorerListing::read(gathered.text());
    ExplorerListing::read(fuzzText(data, size));
    return 0;
}
