#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

// The input as one text.
inline QByteArray fuzzText(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input cut the way a socket may hand it to a reader. The first byte
// chooses the cut (below 128: one piece; else pieces of (byte & 127) + 1
// bytes), so that the fuzzer explores splits as it explores the bytes.
inline QList<QByteArray> fuzzPieces(const uint8_t *data, size_t size)
{
    QList<QByteArray> pieces;
    if (size == 0)
        return pieces;
    const QByteArray text = fuzzText(data + 1, size - 1);
    if (data[0] < 128) {
        pieces << text;
        return pieces;
    }
    const qsizetype step = (data[0] & 127) + 1;
    for (qsizetype at = 0; at < text.size(); at += step)
        pieces << text.mid(at, step);
    return pieces;
}
