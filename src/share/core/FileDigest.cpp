#include "share/core/FileDigest.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <algorithm>
#include <new>

namespace {

// Fetched once: an implicit fetch at every start of a hash takes a lock.
// Never freed; OpenSSL's own end-of-program cleanup would race a free here.
const EVP_MD *sha256()
{
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

constexpr qint64 BlockSize = 1024 * 1024;

} // namespace

void Sha256::Free::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || !EVP_DigestInit_ex(m_context.get(), sha256(), nullptr))
        throw std::bad_alloc();
}

Sha256::Sha256(const Sha256 &other)
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || !EVP_MD_CTX_copy_ex(m_context.get(), other.m_context.get()))
        throw std::bad_alloc();
}

Sha256 &Sha256::operator=(const Sha256 &other)
{
    if (this != &other && !EVP_MD_CTX_copy_ex(m_context.get(), other.m_context.get()))
        throw std::bad_alloc();
    return *this;
}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, qsizetype size)
{
    if (size > 0)
        EVP_DigestUpdate(m_context.get(), data, size_t(size));
}

QByteArray Sha256::snapshot() const
{
    Sha256 copy(*this);
    return copy.result();
}

QByteArray Sha256::result()
{
    QByteArray digest(Size, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char *>(digest.data()), &length);
    reset();
    return digest;
}

void Sha256::reset()
{
    EVP_DigestInit_ex(m_context.get(), sha256(), nullptr);
}

std::optional<QByteArray> digestOfFile(const QString &path, qint64 length, const std::function<bool()> &giveUp,
                                       Sha256 *state)
{
    // A pipe or a device could block the open or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    // Unbuffered: the blocks go straight from the system into ours.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || (length >= 0 && file.size() < length))
        return std::nullopt;
    Sha256 hash;
    QByteArray block(length < 0 ? BlockSize : std::clamp<qint64>(length, 1, BlockSize), Qt::Uninitialized);
    for (qint64 done = 0; length < 0 || done < length;) {
        if (giveUp && giveUp())
            return std::nullopt;
        const qint64 want = length < 0 ? block.size() : std::min<qint64>(block.size(), length - done);
        const qint64 got = file.read(block.data(), want);
        if (got < 0)
            return std::nullopt;
        if (got == 0) {
            if (length >= 0)
                return std::nullopt; // shorter than asked
            break;
        }
        hash.add(block.constData(), got);
        done += got;
    }
    if (state)
        *state = hash;
    return hash.snapshot();
}

QByteArray digestHex(const QByteArray &digest)
{
    return digest.toHex();
}

std::optional<QByteArray> digestFromHex(QByteArrayView hex)
{
    if (hex.size() != 2 * Sha256::Size)
        return std::nullopt;
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    return QByteArray::fromHex(hex.toByteArray());
}
