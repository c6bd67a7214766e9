/*
 * Splits a peer's request text into fields: parse takes the sender and tag, and leaves the rest to
 * parseFile.
 */
#include "transfer/core/UploadRequest.h"

#include "net/core/TaggedText.h"

#include <QtEndian>

UploadRequest UploadRequest::parse(const QByteArray &text)
{
    const TaggedText::Request cut = TaggedText::CutRequest(text);
    UploadRequest request = parseFile(text);
    request.senderId = cut.senderId;
    request.tag = cut.tag;
    return request;
}

UploadRequest UploadRequest::parseFile(const QByteArray &text)
{
    UploadRequest request;
    request.path = TaggedText::ExtractField(text, "<F>", "</F>");
    if (request.path.endsWith('*')) {
        // Only a trailing "*" leads here: "a*b*" becomes "ab" and private, while "a*b" stays as it
        // is.
        request.path.replace("*", "");
        request.isPrivate = true;
    }
    request.offset = parseOffset(TaggedText::ExtractField(text, "<Z>", "</Z>"));
    request.prefixDigest = TaggedText::ExtractField(text, "<H>", "</H>");
    return request;
}

qint64 UploadRequest::parseOffset(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // A number too large for qint64 also clears ok, so it reads as 0.
    return ok && value > 0 ? value : 0;
}
