/*
 * Puts the name this copy knows a sender by on each line, keeping a differing claimed name beside
 * it, with `cut` splitting the line for both forms of `lineUnder`.
 */
#include "net/core/SenderName.h"

namespace SenderName {

namespace {

struct Line {
    bool named = false;
    QByteArray name;
    QByteArray text;
};

Line cut(const QByteArray &line)
{
    // The first separator counts; later ones stay in the text. A line that starts with it is
    // named, with an empty name.
    const qsizetype at = line.indexOf(LineSeparator);
    if (at < 0)
        return {};
    return {true, line.left(at), line.mid(at + qsizetype(qstrlen(LineSeparator)))};
}

} // namespace

QString shown(const QString &known, const QString &claimed)
{
    if (claimed.isEmpty() || claimed == known)
        return known;
    return known + QStringLiteral(", as '") + claimed + QLatin1Char('\'');
}

QByteArray shown(const QByteArray &known, const QByteArray &claimed)
{
    if (claimed.isEmpty() || claimed == known)
        return known;
    return known + ", as '" + claimed + '\'';
}

QByteArray lineUnder(const QByteArray &known, const QByteArray &line)
{
    const Line l = cut(line);
    if (!l.named)
        return known + LineSeparator + line;
    if (l.name == known)
        return line;
    // For `known` "ann", "bob :\r\nhi" becomes "ann, as 'bob' :\r\nhi".
    return shown(known, l.name) + LineSeparator + l.text;
}

QByteArray lineUnder(const QString &known, const QByteArray &line)
{
    // Compared decoded, since encoding `known` again may not give back the bytes that came.
    const Line l = cut(line);
    if (l.named && QString::fromLocal8Bit(l.name) == known)
        return line;
    return lineUnder(known.toLocal8Bit(), line);
}

} // namespace SenderName
