/*
 * Cuts fields, identity prefixes and requests by position, treating the texts as plain bytes.
 */
#include "net/core/TaggedText.h"

namespace TaggedText {

QByteArray ExtractField(const QByteArray &text, const QByteArray &openTag, const QByteArray &closeTag)
{
    // Positions count from 1 with 0 for "absent", as the rule is stated.
    const qsizetype p = text.indexOf(openTag) + 1;
    const qsizetype q = text.indexOf(closeTag) + 1;
    qsizetype start = p + openTag.size();
    // For "<a>hi</a>" p is 1 and q is 6, so start is 4 and count is 2, giving "hi". A closing tag
    // found before the opening one makes count negative and the result empty.
    qsizetype count = q - p - openTag.size();
    if (start < 1)
        start = 1;
    if (start > text.size() || count <= 0)
        return {};
    return text.mid(start - 1, count);
}

QByteArray IdentityPrefix(const QByteArray &machineId, const QByteArray &tag)
{
    return '<' + machineId + '>' + tag;
}

Request CutRequest(const QByteArray &text)
{
    return Request{text.mid(1, 10), text.mid(12, 5)};
}

} // namespace TaggedText
