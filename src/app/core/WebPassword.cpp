/*
 * Turns a password into a salted PBKDF2 line, checks a password against such a line, and stores or
 * removes the line's file. hashLine and matches both go through derive. Since matches takes the
 * iteration count and salt from the line itself, lines already stored still verify after
 * Iterations is changed.
 */
#include "app/core/WebPassword.h"

#include "app/core/IniFile.h"
#include "app/core/WebSessions.h"

#include <QFile>
#include <QList>

#include <openssl/evp.h>

namespace WebPassword {

namespace {

constexpr const char *Scheme = "pbkdf2-sha256";
constexpr int HashBytes = 32;
// A line from a damaged or hostile file must not make a sign-in take minutes.
constexpr int MostIterations = 10'000'000;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray utf8 = password.toUtf8();
    QByteArray hash(HashBytes, Qt::Uninitialized);
    // An empty array stands for a failed derivation; in matches its size differs from the 32 bytes
    // expected, so it equals nothing.
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), HashBytes,
                          reinterpret_cast<unsigned char *>(hash.data()))
        != 1)
        return {};
    return hash;
}

} // namespace

QByteArray hashLine(const QString &password)
{
    const QByteArray salt = QByteArray::fromHex(WebSessions::randomHex(SaltBytes));
    return QByteArray(Scheme) + '$' + QByteArray::number(Iterations) + '$' + salt.toHex() + '$'
        + derive(password, salt, Iterations).toHex();
}

bool matches(const QByteArray &line, const QString &password)
{
    // split keeps empty parts, so a line without a salt still has four and is refused further
    // down.
    const QList<QByteArray> parts = line.trimmed().split('$');
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    bool isNumber = false;
    const int iterations = parts[1].toInt(&isNumber);
    const QByteArray salt = QByteArray::fromHex(parts[2]);
    const QByteArray expected = QByteArray::fromHex(parts[3]);
    // This has to come before derive, whose running time grows with the count read from the file.
    if (!isNumber || iterations < 1 || iterations > MostIterations || salt.isEmpty() || expected.size() != HashBytes)
        return false;
    return WebSessions::sameSecret(derive(password, salt, iterations), expected);
}

bool store(const QString &path, const QString &password, QString *error)
{
    if (password.isEmpty()) {
        // A file that was never there counts as removed, so clearing the password twice succeeds.
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = QStringLiteral("%1 cannot be removed").arg(path);
        return false;
    }
    return IniFile::writePrivately(path, hashLine(password) + '\n', error);
}

} // namespace WebPassword
