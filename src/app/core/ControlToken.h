#pragma once

#include <QByteArray>
#include <QString>

// The secret that every request to the control interface carries. A copy
// makes a fresh one each time it starts serving and writes it where only the
// profile's owner can read it, so that other local users cannot drive it.
namespace ControlToken {

constexpr int RandomBytes = 32;

// A fresh token: RandomBytes from the system's generator, as hexadecimal.
QByteArray make();
// Writes the token (and a line end) to `path`, owner-only; false with the
// reason in `error` when it could not be written.
bool write(const QString &path, const QByteArray &token, QString *error);
// Whether an Authorization header value is "Bearer " + `token`. The
// comparison takes as long for a wrong token as for a right one of the same
// length, so that timing tells nothing about its characters.
bool authorizes(const QByteArray &header, const QByteArray &token);

} // namespace ControlToken
