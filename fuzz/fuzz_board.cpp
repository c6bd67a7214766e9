// Reads on a board connection, cut into units on both sides, and each unit
// read as the host and a member do.
#include "FuzzInput.h"
#include "board/core/BoardText.h"
#include "board/core/BoardUnits.h"

namespace {
void readUnit(const QByteArray &unit)
{
    if (BoardText::isJoinRequest(unit))
        BoardText::member(unit);
    if (BoardText::isListAnswer(unit)) {
        BoardText::listSubject(unit);
        BoardText::listMembers(unit);
    }
    BoardText::departedId(unit);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QByteArray &piece : fuzzPieces(data, size)) {
        for (const QByteArray &unit : BoardUnits::hostUnits(piece))
            readUnit(unit);
        for (const QByteArray &unit : BoardUnits::memberUnits(piece))
            readUnit(unit);
    }
    return 0;
}
