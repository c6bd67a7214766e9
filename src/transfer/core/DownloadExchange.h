#pragma once

#include <QByteArray>

// The downloader's side of the exchange on port 721: the owner answers
// "GO_ON" (or "MAXUP" and closes), the downloader sends one request, the
// owner sends a 4-byte count and that many bytes of the file.
//
// At the checked level the count is eight bytes, and the owner sends first
// the eight-byte offset it sends from: the one asked, or 0 when the bytes the
// downloader holds are no longer those its file starts with. After the last
// byte the downloader asks for the whole file's digest with "<SUM>" and the
// owner answers with its 32 bytes.
namespace DownloadExchange {

inline constexpr char GoOn[] = "GO_ON";
inline constexpr char MaxUp[] = "MAXUP";
constexpr int AnswerLength = 5;
inline constexpr char SumRequest[] = "<SUM>";
constexpr int SumRequestLength = 5;
constexpr int StartLength = 8;
constexpr int DigestLength = 32;

// "<" + machine id + "><DWL><F>" + remote path + "</F><Z>" + offset + "</Z>",
// with "<H>" + `prefixDigest` + "</H>" before "<Z>" when one is given.
QByteArray request(const QByteArray &machineId, const QByteArray &remotePath, qint64 offset,
                   const QByteArray &prefixDigest = {});
// The reversed exchange on port 722, where the owner connects to the
// downloader: the owner names the file with "<c>" + name + "</c>", the
// downloader answers with the path and offset below, and the count and the
// content follow as on port 721.
QByteArray deliveryRequest(const QByteArray &remotePath, qint64 offset, const QByteArray &prefixDigest = {});
// An announcement never needs more than this.
constexpr qsizetype MaxAnnouncement = 4096;

// The offset the owner sends from, at the checked level.
QByteArray startBytes(qint64 start);
qint64 readStart(QByteArrayView bytes);

} // namespace DownloadExchange
