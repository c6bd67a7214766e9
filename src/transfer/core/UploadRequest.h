#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a downloader asks for on port 721:
// "<" + identifier + "><DWL><F>" + path + "</F><Z>" + offset + "</Z>".
struct UploadRequest
{
    QByteArray senderId; // bytes 2-11
    QByteArray tag;      // bytes 13-17, "<DWL>" for a download
    QByteArray path;     // wire path, every "*" taken out
    qint32 offset = 0;
    bool isPrivate = false; // the path ended with "*": the private folder

    // A request never needs more than this; whatever a peer sends beyond it
    // is not read.
    static constexpr qsizetype MaxBytes = 8 * 1024;

    static UploadRequest parse(const QByteArray &text);
    // The path and offset alone: "<F>" + path + "</F><Z>" + offset + "</Z>",
    // as a downloader answers an owner that connected to it (port 722).
    static UploadRequest parseFile(const QByteArray &text);
    // A decimal integer, 0 when the text is not one. A negative offset names
    // no byte of any file, so it reads as 0 too: the whole file is sent.
    static qint32 parseOffset(const QByteArray &text);
    // The count that precedes the content: signed 32-bit, least significant
    // byte first.
    static QByteArray countBytes(qint32 count);
};
