// A search answer as the asking copy reads it: CR LF lines out of pieces,
// and the fields of each result line.
#include "FuzzInput.h"
#include "net/core/Framing.h"
#include "net/core/TaggedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LineAccumulator lines(4096);
    for (const QByteArray &piece : fuzzPieces(data, size)) {
        for (const QByteArray &line : lines.append(piece)) {
            if (!line.startsWith("<i>"))
                continue;
            TaggedText::ExtractField(line, "<f>", "</f>");
            TaggedText::ExtractField(line, "<z>", "</z>");
            line.mid(3, 10);
        }
        if (lines.overflowed())
            break;
    }
    return 0;
}
