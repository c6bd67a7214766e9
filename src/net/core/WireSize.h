#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// File sizes and counts as peers write them. The plain protocol writes the
// low 32 bits of a size read as signed, so a file of 2 to 4 GiB is listed
// negative and one of 4 GiB or more cannot be told; the checked level of
// the secure port writes whole 64-bit sizes in the same places.
namespace WireSize {

// The largest size the plain protocol's four-byte count can carry, read as unsigned.
constexpr qint64 PlainMax = 0xFFFFFFFFll;

// A size as a peer wrote it: decimal digits, or a minus sign and the digits
// of a signed 32-bit value, which is the low half of a file of 2 to 4 GiB.
// Nothing for any other text.
std::optional<qint64> read(QByteArrayView text);
// A size as a connection of `level` writes it.
QByteArray write(qint64 size, int level);

// The count in front of a file's bytes, least significant byte first: four
// bytes (read as unsigned) on the plain protocol, eight at the checked level.
int countLength(int level);
QByteArray count(qint64 count, int level);
// -1 when `bytes` are not a whole count of `level`.
qint64 readCount(QByteArrayView bytes, int level);

// Whether a connection of `level` can carry a file of `size`.
bool carries(qint64 size, int level);

} // namespace WireSize
