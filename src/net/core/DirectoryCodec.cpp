#include "net/core/DirectoryCodec.h"

#include <QList>

namespace DirectoryCodec {

namespace {

QByteArray shifted(QByteArray text, int offset)
{
    for (char &c : text)
        c = char(quint8(quint8(c) + offset));
    return text;
}

} // namespace

QByteArray AddressToNumber(const QByteArray &address)
{
    const QList<QByteArray> parts = address.split('.');
    if (parts.size() != 4)
        return {};
    qint64 number = 0;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok)
            return {};
        number = number * 256 + value;
    }
    return QByteArray::number(number);
}

QByteArray NumberToAddress(const QByteArray &number)
{
    bool ok = false;
    qint64 read = number.toLongLong(&ok, 10);
    if (!ok)
        read = 0;
    // Unsigned, so that numbers beyond 32 bits or below zero wrap instead of
    // overflowing; the low 32 bits of each part are the same either way.
    quint64 value = quint64(read);
    qint32 parts[4];
    int i = 0;
    for (int shift : {24, 16, 8, 0}) {
        const quint32 part = quint32(value >> shift);
        value -= quint64(part & 0xFF) << shift;
        parts[i++] = qint32(part);
    }
    return QByteArray::number(parts[0]) + '.' + QByteArray::number(parts[1]) + '.'
           + QByteArray::number(parts[2]) + '.' + QByteArray::number(parts[3]);
}

QByteArray ScrambleNumber(const QByteArray &number)
{
    return shifted(number, ScrambleOffset);
}

QByteArray UnscrambleNumber(const QByteArray &scrambled)
{
    return shifted(scrambled, -ScrambleOffset);
}

} // namespace DirectoryCodec
