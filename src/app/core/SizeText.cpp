#include "app/core/SizeText.h"

#include <QLocale>

#include <array>

namespace SizeText {

namespace {

constexpr std::array<const char *, 7> Units = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};

// n / d rounded half up, without the overflow of (n + d / 2) / d near 2^64.
quint64 roundedQuotient(quint64 n, quint64 d)
{
    return n / d + (n % d >= d - d / 2 ? 1 : 0);
}

QString withUnit(const QString &number, size_t unit)
{
    return number + QLatin1Char(' ') + QLatin1String(Units[unit]);
}

} // namespace

std::optional<quint64> bytesOf(QStringView cell)
{
    if (cell.isEmpty())
        return std::nullopt;
    for (QChar c : cell)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const quint64 bytes = cell.toULongLong(&ok);
    return ok ? std::optional<quint64>(bytes) : std::nullopt;
}

QString readable(quint64 bytes)
{
    const QLocale locale;
    if (bytes < 1000)
        return withUnit(locale.toString(bytes), 0);
    quint64 unit = 1;
    for (size_t u = 1; u < Units.size(); ++u) {
        unit *= 1000;
        // Counted in integers: a double would round 2^63 - 1 and halves unevenly.
        const quint64 tenths = roundedQuotient(bytes, unit / 10);
        if (tenths < 1000)
            return withUnit(locale.toString(double(tenths) / 10.0, 'f', 1), u);
        const quint64 whole = roundedQuotient(bytes, unit);
        // "1000 kB" reads better as "1.0 MB".
        if (whole < 1000 || u + 1 == Units.size())
            return withUnit(locale.toString(whole), u);
    }
    return {}; // not reached: the last unit always answers
}

QString exact(quint64 bytes)
{
    QLocale locale;
    // The C locale leaves groups out by default; a long count needs them.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

QString shown(const QString &cell)
{
    const std::optional<quint64> bytes = bytesOf(cell);
    return bytes ? readable(*bytes) : cell;
}

} // namespace SizeText
