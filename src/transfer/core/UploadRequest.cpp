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
        request.path.replace("*", "");
        request.isPrivate = true;
    }
    request.offset = parseOffset(TaggedText::ExtractField(text, "<Z>", "</Z>"));
    return request;
}

qint32 UploadRequest::parseOffset(const QByteArray &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value > 0 ? value : 0;
}

QByteArray UploadRequest::countBytes(qint32 count)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(count, bytes.data());
    return bytes;
}
