#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The texts of a chat on port 719: the caller's greeting, then lines both
// ways as they were typed. There is no framing: what one read brings is
// shown as it came.
namespace ChatText {

constexpr const char *GreetingTag = "<ZAT>";
// The name of a caller whose greeting names no user this copy knows.
constexpr const char *UnknownCaller = "user";
// "<ZAT><" + identifier + ">".
constexpr qsizetype GreetingSize = 17;
// What is shown of one read; the rest of a longer read is dropped.
constexpr qsizetype MaxText = 64 * 1024;
// What a connection holds unread; the kernel keeps the rest until it is read.
constexpr qsizetype MaxRead = 1024 * 1024;
// What one address may send to one side of a chat in a minute before it is
// dropped: a caller that types (or pastes) never comes near it.
constexpr qsizetype MaxPerMinute = 4 * 1024 * 1024;
constexpr qint64 Minute = 60 * 1000;

QByteArray greeting(const QByteArray &machineId);
// Nickname + " :" + CR LF + text; line breaks in the text travel as CR LF.
QByteArray line(const QString &nickname, const QString &text);
QByteArray awayAnswer(const QString &nickname);

// One read on the host's side. A read that starts with the greeting tag
// holds a greeting in its first 17 characters; whatever follows them is a
// line that arrived with it.
struct Read {
    bool greeting = false;
    QByteArray callerId; // characters 7-16 of a greeting
    QByteArray line;     // empty when the read was a greeting alone
};
Read cut(const QByteArray &read);

// The bytes of a read as the transcript shows them, at most MaxText of them.
QString shown(const QByteArray &read);

// "[" + full day name, two-digit day, short month, year + " - " + "hh:mm] ".
QString dated(const QDateTime &when, const QLocale &locale = QLocale::system());

} // namespace ChatText
