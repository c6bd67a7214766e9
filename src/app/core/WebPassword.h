#pragma once

#include <QByteArray>
#include <QString>

// The password a user may sign in to the web page with, besides the token.
// The profile keeps only a salted, slow hash of it (PBKDF2-HMAC-SHA256) in
// an owner-only file: "pbkdf2-sha256$ITERATIONS$SALT$HASH", hexadecimal.
namespace WebPassword {

constexpr const char *FileName = "web-password";
constexpr int Iterations = 200000;
constexpr int SaltBytes = 16;
constexpr int MinimumLength = 8;

// The line to keep for `password`, with a fresh salt.
QByteArray hashLine(const QString &password);
// Whether `password` is the one `line` was made from; false for a line
// that is not one of ours.
bool matches(const QByteArray &line, const QString &password);
// Keeps `password`'s line in `path` (created owner-only); an empty password
// removes the file. False with the reason in `error`.
bool store(const QString &path, const QString &password, QString *error);

} // namespace WebPassword
