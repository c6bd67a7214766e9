#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct evp_md_ctx_st;

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where
// it has them (Qt's own hash does not). One object per thread; a copy goes
// on from where the original stood.
class Sha256
{
public:
    static constexpr qsizetype Size = 32;

    Sha256();
    Sha256(const Sha256 &other);
    Sha256 &operator=(const Sha256 &other);
    ~Sha256();

    void add(const char *data, qsizetype size);
    void add(QByteArrayView bytes) { add(bytes.data(), bytes.size()); }
    // The 32 raw bytes of everything added so far; the hash goes on as if
    // nothing had been asked.
    QByteArray snapshot() const;
    // The same, and the hash starts again empty.
    QByteArray result();
    void reset();

private:
    struct Free {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};

// The digest of the first `length` bytes of the file (all of it when
// `length` is negative), read in large blocks. Nothing when the file is not
// a regular file, cannot be read, is shorter than `length`, or `giveUp`
// answers true between two blocks. When `state` is given and a digest comes
// back, `state` holds the hash after those bytes, for the bytes that follow.
std::optional<QByteArray> digestOfFile(const QString &path, qint64 length, const std::function<bool()> &giveUp = {},
                                       Sha256 *state = nullptr);

// A digest as the wire and the files carry it: 64 lower-case hex digits.
QByteArray digestHex(const QByteArray &digest);
// The raw digest of such text; nothing for anything else (upper case too,
// so that one digest has one spelling).
std::optional<QByteArray> digestFromHex(QByteArrayView hex);
