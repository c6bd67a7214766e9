#include "net/core/CopyIdentity.h"

#include "app/core/IniFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>

namespace {

// A key and a certificate are well under a kilobyte each.
constexpr qint64 MaxPemSize = 64 * 1024;
constexpr int ValidYears = 30;

struct OpenSslFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
};
template<class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// A failed parse leaves its errors queued for this thread, where Qt's own
// TLS code would find them later and take them for its own.
struct ClearErrorsOnReturn {
    ~ClearErrorsOnReturn() { ERR_clear_error(); }
};

// An encrypted key is refused instead of asking for a pass phrase on the terminal.
int noPassPhrase(char *, int, int, void *)
{
    return -1;
}

Owned<EVP_PKEY> privateKeyFromPem(const QByteArray &pem)
{
    Owned<BIO> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Owned<EVP_PKEY>(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
}

Owned<X509> x509FromDer(const QByteArray &der)
{
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    return Owned<X509>(d2i_X509(nullptr, &p, long(der.size())));
}

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

struct PemPair {
    QByteArray key;
    QByteArray certificate;
};

// A fresh P-256 key and a self-signed certificate for it. No key usage
// extension: without keyCertSign, OpenSSL 1.1 no longer takes the
// certificate as its own issuer, and its peers would report an unknown
// issuer instead of a self-signed certificate.
std::optional<PemPair> makePemPair()
{
    const ClearErrorsOnReturn clear;
    Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Owned<X509> cert(X509_new());
    Owned<BIGNUM> serial(BN_new());
    unsigned char serialBytes[16];
    if (!key || !cert || !serial || RAND_bytes(serialBytes, sizeof serialBytes) != 1)
        return std::nullopt;
    serialBytes[0] &= 0x7F; // a serial number is positive
    serialBytes[0] |= 0x40; // and never zero
    X509_NAME *name = X509_get_subject_name(cert.get());
    const auto *cn = reinterpret_cast<const unsigned char *>(CopyIdentity::PeerName);
    // A peer whose clock is a little behind still accepts the certificate.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool made = X509_set_version(cert.get(), X509_VERSION_3) == 1
        && BN_bin2bn(serialBytes, sizeof serialBytes, serial.get())
        && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))
        && ASN1_TIME_set(X509_getm_notBefore(cert.get()), time_t(now.addDays(-1).toSecsSinceEpoch()))
        && ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(now.addYears(ValidYears).toSecsSinceEpoch()))
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) == 1
        && X509_set_issuer_name(cert.get(), name) == 1
        && X509_set_pubkey(cert.get(), key.get()) == 1
        && addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE")
        && addExtension(cert.get(), NID_ext_key_usage, "serverAuth,clientAuth")
        && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    Owned<BIO> keyOut(BIO_new(BIO_s_mem()));
    Owned<BIO> certOut(BIO_new(BIO_s_mem()));
    if (!made || !keyOut || !certOut
        || PEM_write_bio_PKCS8PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(certOut.get(), cert.get()) != 1)
        return std::nullopt;
    return PemPair{bioText(keyOut.get()), bioText(certOut.get())};
}

struct Loaded {
    QSslKey key;
    QSslCertificate certificate;
    QString damage; // why the pair cannot be used; empty when it can
};

Loaded fromPem(const PemPair &pem)
{
    const ClearErrorsOnReturn clear;
    Loaded out;
    const Owned<EVP_PKEY> key = privateKeyFromPem(pem.key);
    if (!key || !EVP_PKEY_is_a(key.get(), "EC")) {
        out.damage = QStringLiteral("the key is not an unencrypted EC private key");
        return out;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(pem.certificate, QSsl::Pem);
    const Owned<X509> x509 = certs.size() == 1 ? x509FromDer(certs.constFirst().toDer()) : nullptr;
    if (!x509) {
        out.damage = QStringLiteral("the certificate is not one PEM certificate");
        return out;
    }
    // Peers would refuse a certificate whose own signature fails.
    if (X509_check_private_key(x509.get(), key.get()) != 1 || X509_verify(x509.get(), key.get()) != 1) {
        out.damage = QStringLiteral("the key does not match the certificate");
        return out;
    }
    out.key = QSslKey(pem.key, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    out.certificate = certs.constFirst();
    if (out.key.isNull())
        out.damage = QStringLiteral("the key cannot be used for connections");
    return out;
}

QString nativeList(const QStringList &paths)
{
    QStringList native;
    for (const QString &path : paths)
        native.append(QDir::toNativeSeparators(path));
    return native.join(QLatin1String(" and "));
}

void tell(QString *report, const QString &line)
{
    if (report)
        *report = line;
}

} // namespace

CopyIdentity CopyIdentity::loadOrCreate(const QString &profileFolder, QString *report)
{
    const auto identityOf = [](const Loaded &loaded) {
        CopyIdentity identity;
        identity.m_key = loaded.key;
        identity.m_certificate = loaded.certificate;
        identity.m_keyprint = keyprintOf(loaded.certificate);
        return identity;
    };
    const QDir folder(profileFolder);
    const QString keyPath = folder.filePath(QLatin1String(KeyFile));
    const QString certPath = folder.filePath(QLatin1String(CertificateFile));
    if (report)
        report->clear();

    IniFile::ReadResult keyRead, certRead;
    PemPair stored{IniFile::readWhole(keyPath, &keyRead, MaxPemSize),
                   IniFile::readWhole(certPath, &certRead, MaxPemSize)};
    using Status = IniFile::ReadResult::Status;
    QStringList present;
    if (keyRead.status != Status::Missing)
        present.append(keyPath);
    if (certRead.status != Status::Missing)
        present.append(certPath);

    QString damage;
    if (keyRead.status == Status::Unreadable)
        damage = QStringLiteral("%1: %2").arg(QLatin1String(KeyFile), keyRead.reason);
    else if (certRead.status == Status::Unreadable)
        damage = QStringLiteral("%1: %2").arg(QLatin1String(CertificateFile), certRead.reason);
    else if (present.size() == 1)
        damage = QStringLiteral("%1 is missing")
                     .arg(QLatin1String(keyRead.status == Status::Missing ? KeyFile : CertificateFile));
    else if (present.size() == 2) {
        const Loaded loaded = fromPem(stored);
        if (loaded.damage.isEmpty())
            return identityOf(loaded);
        damage = loaded.damage;
    }

    QStringList kept;
    for (const QString &path : std::as_const(present)) {
        QString error;
        const QString aside = IniFile::setAside(path, &error);
        if (aside.isEmpty()) {
            tell(report, QStringLiteral("%1 cannot be used (%2) nor moved aside (%3): it will not be written over, "
                                        "and secure connections stay off")
                             .arg(QDir::toNativeSeparators(path), damage, error));
            return {};
        }
        kept.append(aside);
    }

    const std::optional<PemPair> made = makePemPair();
    Loaded loaded;
    if (made)
        loaded = fromPem(*made);
    else
        loaded.damage = QStringLiteral("OpenSSL made none");
    if (!loaded.damage.isEmpty()) {
        tell(report, QStringLiteral("No key pair could be made for secure connections (%1)").arg(loaded.damage));
        return {};
    }
    // The key goes to disk first and is taken back when the certificate
    // cannot follow; a stop in between leaves a lone key, which the next
    // start sets aside as damaged.
    QString error;
    QString failed;
    if (!IniFile::writePrivately(keyPath, made->key, &error))
        failed = keyPath;
    else if (!IniFile::writePrivately(certPath, made->certificate, &error)) {
        failed = certPath;
        QFile::remove(keyPath);
    }
    if (!failed.isEmpty()) {
        tell(report, QStringLiteral("%1 could not be written (%2): secure connections stay off")
                         .arg(QDir::toNativeSeparators(failed), error));
        return {};
    }
    if (!kept.isEmpty())
        tell(report, QStringLiteral("%1 cannot be used (%2): kept as %3, a new key pair is made and peers will see a new keyprint")
                         .arg(nativeList(present), damage, nativeList(kept)));
    return identityOf(loaded);
}

QByteArray publicKeyDigestOf(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return {};
    const ClearErrorsOnReturn clear;
    const Owned<X509> x509 = x509FromDer(certificate.toDer());
    EVP_PKEY *publicKey = x509 ? X509_get0_pubkey(x509.get()) : nullptr;
    unsigned char *der = nullptr;
    const int size = publicKey ? i2d_PUBKEY(publicKey, &der) : -1;
    if (size <= 0)
        return {};
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(der, size), QCryptographicHash::Sha256);
    OPENSSL_free(der);
    return digest;
}

QString keyprintOf(const QSslCertificate &certificate)
{
    const QByteArray digest = publicKeyDigestOf(certificate);
    if (digest.isEmpty())
        return {};

    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString text;
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : digest) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        for (; bits >= 5; bits -= 5)
            text.append(QLatin1Char(Alphabet[(buffer >> (bits - 5)) & 31]));
    }
    if (bits > 0)
        text.append(QLatin1Char(Alphabet[(buffer << (5 - bits)) & 31]));
    QStringList groups;
    for (qsizetype at = 0; at < text.size(); at += 4)
        groups.append(text.mid(at, 4));
    return groups.join(QLatin1Char('-'));
}

bool isKeyprint(QStringView text)
{
    // 52 characters of base32 in 13 groups.
    if (text.size() != 64)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool ok = i % 5 == 4 ? c == u'-' : (c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7');
        if (!ok)
            return false;
    }
    return true;
}
