#include "board/core/BoardUnits.h"

namespace BoardUnits {

namespace {

// The length of the join request at the front of `text`, or 0.
qsizetype joinLength(const QByteArray &text)
{
    if (!text.startsWith("<BRD>"))
        return 0;
    const qsizetype nicknameEnd = text.indexOf("</1>");
    if (nicknameEnd < 0)
        return 0;
    const qsizetype end = text.indexOf("</2>#", nicknameEnd);
    return end < 0 ? 0 : end + 5;
}

qsizetype listLength(const QByteArray &text)
{
    if (!text.startsWith("<LST>"))
        return 0;
    // Every line of the answer ends with CR LF; "$" follows the last one.
    const qsizetype end = text.indexOf("\r\n$");
    return end < 0 ? 0 : end + 3;
}

qsizetype departureLength(const QByteArray &text)
{
    constexpr qsizetype Length = 18;
    return text.startsWith("<OUT>") && text.size() >= Length && text.mid(15, 3) == "</>" ? Length : 0;
}

template<typename Measure>
QList<QByteArray> cut(QByteArray rest, Measure measure)
{
    QList<QByteArray> units;
    for (qsizetype n; !rest.isEmpty() && (n = measure(rest)) > 0 && n < rest.size(); rest.remove(0, n))
        units.append(rest.left(n));
    if (!rest.isEmpty())
        units.append(rest);
    return units;
}

} // namespace

QList<QByteArray> hostUnits(const QByteArray &read)
{
    return cut(read, joinLength);
}

QList<QByteArray> memberUnits(const QByteArray &read)
{
    return cut(read, [](const QByteArray &text) {
        if (const qsizetype n = listLength(text))
            return n;
        if (const qsizetype n = joinLength(text))
            return n;
        return departureLength(text);
    });
}

} // namespace BoardUnits
