/*
 * Cuts what one read of a link brought into single messages, since TCP keeps no message borders.
 * The tag at the front decides how the end is found; without an end marker the message runs to the
 * end of the read.
 */
#include "link/core/LinkMessages.h"

#include <algorithm>

namespace LinkMessages {

namespace {

constexpr qsizetype TagLength = 5;
constexpr QByteArrayView ListingEnd = "<tzzend>";
constexpr QByteArrayView CardEnd = "$6";

// Where the message at the front of `text` ends: after `marker`, or at the
// end of the text when the marker does not come.
qsizetype endAfter(const QByteArray &text, QByteArrayView marker)
{
    const qsizetype at = text.indexOf(marker, TagLength);
    return at < 0 ? text.size() : at + marker.size();
}

bool isAnswerCode(QByteArrayView text)
{
    return text.startsWith("<ZAX>") || text.startsWith("<NAX>") || text.startsWith("<NFO>");
}

} // namespace

// "<CHT><XPL>\</XPL>" comes out as "<CHT>" and "<XPL>\</XPL>". An unknown tag takes all that is
// left.
QList<QByteArray> cutRequests(const QByteArray &read)
{
    QList<QByteArray> messages;
    QByteArray rest = read;
    while (!rest.isEmpty()) {
        const QByteArrayView tag = QByteArrayView(rest).first(std::min(rest.size(), TagLength));
        qsizetype end = rest.size();
        if (tag == "<XPL>")
            end = endAfter(rest, "</XPL>");
        else if (tag == "<ULF>" || tag == "<MXP>")
            end = endAfter(rest, "</c>");
        else if (tag == "<CHT>" || tag == "<INF>")
            end = TagLength;
        messages << rest.left(end);
        rest.remove(0, end);
    }
    return messages;
}

// While a listing is under way, a code at the front of a longer text is left in place as listing
// data. Non-empty input loses at least one byte per call, which the caller's loop needs to finish.
QByteArray takeAnswer(QByteArray &rest, bool listingUnderWay)
{
    qsizetype end = rest.size();
    if (rest.size() > TagLength && !listingUnderWay && isAnswerCode(rest))
        end = TagLength;
    else if (rest.startsWith("<INF>"))
        end = endAfter(rest, CardEnd);
    else if (const qsizetype at = rest.indexOf(ListingEnd); at >= 0)
        end = at + ListingEnd.size();
    const QByteArray message = rest.left(end);
    rest.remove(0, end);
    return message;
}

} // namespace LinkMessages
