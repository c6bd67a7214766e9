#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a downloader asks for on port 721:
// "<" + identifier + "><DWL><F>" + path + "</F><Z>" + offset + "</Z>".
// At the checked level a resume also names the digest of the bytes it holds,
// "<H>" + 64 hex digits + "</H>" before "<Z>".
struct UploadRequest
{
    QByteArray senderId; // bytes 2-11
    QByteArray tag;      // bytes 13-17, "<DWL>" for a download
    QByteArray path;     // wire path, every "*" taken out
    qint64 offset = 0;
    QByteArray prefixDigest; // hex, as sent; empty when none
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
    static qint64 parseOffset(const QByteArray &text);
};
