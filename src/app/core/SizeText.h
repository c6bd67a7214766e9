#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Byte counts as people read them. The lists keep the exact count as text
// (the control interface and the downloads read it back); only what is shown
// changes.
namespace SizeText {

// The count a cell holds: decimal digits only, up to 2^64 - 1. Anything
// else (empty, a sign, a space, too many digits) is no count.
std::optional<quint64> bytesOf(QStringView cell);
// Decimal units as file managers show them, one decimal below 100:
// "999 B", "1.0 kB", "1.5 kB", "4.7 GB", "120 MB"; separators of the
// user's locale.
QString readable(quint64 bytes);
// Every digit, grouped: "5,368,709,120 bytes".
QString exact(quint64 bytes);
// A cell as shown: readable when it holds a count, else as it is.
QString shown(const QString &cell);

} // namespace SizeText
