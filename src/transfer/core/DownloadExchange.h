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
// A signed 32-bit count, least significant byte first.
qint32 decodeCount(const QByteArray &fourBytes);

} // namespace DownloadExchange
