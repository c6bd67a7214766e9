/*
 * Makes the control token, stores it in a file and checks request headers against it.
 */
#include "app/core/ControlToken.h"

#include "app/core/IniFile.h"

#include <QRandomGenerator>

#include <array>

namespace ControlToken {

QByteArray make()
{
    // 32 bytes make 8 words of 4 bytes each, and the hexadecimal text has 64 characters.
    std::array<quint32, RandomBytes / sizeof(quint32)> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), RandomBytes).toHex();
}

bool write(const QString &path, const QByteArray &token, QString *error)
{
    return IniFile::writePrivately(path, token + '\n', error);
}

bool authorizes(const QByteArray &header, const QByteArray &token)
{
    static const QByteArray scheme = "Bearer ";
    if (token.isEmpty() || !header.startsWith(scheme))
        return false;
    const QByteArray given = header.mid(scheme.size()).trimmed();
    // The length is no secret: every token has the same one.
    if (given.size() != token.size())
        return false;
    // Collects the differing bits of all positions instead of stopping at the first; it stays 0
    // only if every byte is equal.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    return difference == 0;
}

} // namespace ControlToken
