/*
 * Converts file sizes and byte counts between numbers and their wire forms, with the connection's
 * level choosing between 32-bit and 64-bit fields.
 */
#include "net/core/WireSize.h"

#include "net/core/SecurePreamble.h"

#include <QtEndian>

#include <limits>

namespace WireSize {

namespace {

bool wide(int level)
{
    return level >= SecurePreamble::CheckedLevel;
}

} // namespace

std::optional<qint64> read(QByteArrayView text)
{
    const bool negative = text.startsWith('-');
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    // Nineteen digits hold every positive 64-bit value but the last few, which no file reaches.
    if (digits.isEmpty() || digits.size() > 18 || (negative && digits.size() > 10))
        return std::nullopt;
    // Checked by hand because the number parser alone would accept more, such as a leading plus
    // sign.
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    const qint64 value = text.toLongLong();
    if (!negative)
        return value;
    if (value < std::numeric_limits<qint32>::min())
        return std::nullopt;
    // Adding 4294967296 undoes the signed reading: "-1294967296" becomes 3000000000.
    return value + (PlainMax + 1);
}

QByteArray write(qint64 size, int level)
{
    if (wide(level))
        return QByteArray::number(size);
    // The low 32 bits are reread as signed, so 3000000000 is written as -1294967296. A size of
    // 4294967296 would come out as 0, which is why carries refuses it on the plain protocol.
    return QByteArray::number(qint32(quint32(quint64(size) & 0xFFFFFFFFu)));
}

int countLength(int level)
{
    return wide(level) ? 8 : 4;
}

QByteArray count(qint64 count, int level)
{
    QByteArray bytes(countLength(level), Qt::Uninitialized);
    if (wide(level))
        qToLittleEndian<qint64>(count, bytes.data());
    else
        qToLittleEndian<quint32>(quint32(count), bytes.data());
    return bytes;
}

qint64 readCount(QByteArrayView bytes, int level)
{
    // A short or overlong field is refused before decoding, which would otherwise read past the
    // end of a short one.
    if (bytes.size() != countLength(level))
        return -1;
    if (wide(level))
        return qFromLittleEndian<qint64>(bytes.data());
    return qint64(qFromLittleEndian<quint32>(bytes.data()));
}

bool carries(qint64 size, int level)
{
    return wide(level) || size <= PlainMax;
}

} // namespace WireSize
