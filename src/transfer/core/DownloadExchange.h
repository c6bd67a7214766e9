#pragma once

#include <QByteArray>

// The downloader's side of the exchange on port 721: the owner answers
// "GO_ON" (or "MAXUP" and closes), the downloader sends one request, the
// owner sends a 4-byte count and that many bytes of the file.
namespace DownloadExchange {

inline constexpr char GoOn[] = "GO_ON";
inline constexpr char MaxUp[] = "MAXUP";
constexpr int AnswerLength = 5;
constexpr int CountLength = 4;

// "<" + machine id + "><DWL><F>" + remote path + "</F><Z>" + offset + "</Z>".
QByteArray request(const QByteArray &machineId, const QByteArray &remotePath, qint64 offset);
// The reversed exchange on port 722, where the owner connects to the
// downloader: the owner names the file with "<c>" + name + "</c>", the
// downloader answers with the path and offset below, and the count and the
// content follow as on port 721.
QByteArray deliveryRequest(const QByteArray &remotePath, qint64 offset);
// An announcement never needs more than this.
constexpr qsizetype MaxAnnouncement = 4096;

// A signed 32-bit count, least significant byte first.
qint32 decodeCount(const QByteArray &fourBytes);

} // namespace DownloadExchange
