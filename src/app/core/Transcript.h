#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

class EventLog;
struct NodeConfig;

// The dated records appended to "Log.txt" and "Chat.txt".
namespace Transcript {

constexpr const char *LogHeader = "Log saved  : ";
constexpr const char *ChatHeader = "Chat saved  : ";

// Full day name, two-digit day, short month name and year, blank-separated,
// in the locale's names: "Tuesday 15 Dec 2026".
QString longDate(const QDate &date, const QLocale &locale = QLocale::system());

// The whole record: two empty lines, a rule, the dated header, a rule, the
// body, a line end.
QByteArray record(const QString &header, const QString &body, const QDateTime &when,
                  const QLocale &locale = QLocale::system());

// Two empty lines, a rule, the dated header, a rule: what comes before the body.
QByteArray recordHead(const QString &header, const QDateTime &when,
                      const QLocale &locale = QLocale::system());

// Appends one record whose body is everything `body` kept; false when the
// file cannot be opened or written.
bool append(const QString &path, const QString &header, const EventLog &body,
            const QDateTime &when = QDateTime::currentDateTime(),
            const QLocale &locale = QLocale::system());

// Appends a chat conversation to the profile's "Chat.txt".
bool appendChat(const NodeConfig &config, const EventLog &chat);

// Creates the file empty when it is missing, so that opening it always works.
void touch(const QString &path);

} // namespace Transcript
