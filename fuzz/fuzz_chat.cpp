// A read on a chat connection, either side.
#include "FuzzInput.h"
#include "chat/core/ChatText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QByteArray &piece : fuzzPieces(data, size)) {
        ChatText::cut(piece);
        ChatText::shown(piece);
    }
    return 0;
}
