#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// The key pair and self-signed certificate that a profile presents on every
// secure connection. Made at the first start, kept owner-only in the
// profile and reused from then on: the keyprint peers pin is the key's.
class CopyIdentity
{
public:
    // The files beside orvane.ini.
    static constexpr const char *KeyFile = "identity.key";
    static constexpr const char *CertificateFile = "identity.crt";
    // The common name of every copy's certificate: the peer name a client
    // verifies (connectToHostEncrypted), since the address is not in it.
    static constexpr const char *PeerName = "Orvane";

    // Loads the identity kept in `profileFolder`, or makes and keeps a new
    // one when there is none. A damaged file is set aside (as
    // "<name>.bad-<date>", like orvane.ini) and a new identity made; `report`
    // then holds the line that tells the user. An identity that cannot be
    // made or kept leaves isValid() false and the reason in `report`.
    static CopyIdentity loadOrCreate(const QString &profileFolder, QString *report = nullptr);

    bool isValid() const { return !m_key.isNull() && !m_certificate.isNull(); }
    const QSslKey &key() const { return m_key; }
    const QSslCertificate &certificate() const { return m_certificate; }
    // The keyprint of this copy's key, as keyprintOf() writes it.
    QString keyprint() const { return m_keyprint; }

private:
    QSslKey m_key;
    QSslCertificate m_certificate;
    QString m_keyprint;
};

// SHA-256 of the certificate's public key (its DER SubjectPublicKeyInfo),
// written in base32 (RFC 4648 alphabet, no padding) in groups of four
// joined by '-', so that two people can read it to each other. Empty for a
// null certificate.
QString keyprintOf(const QSslCertificate &certificate);
// The SHA-256 of the certificate's public key that keyprintOf() writes out
// (a browser shows it in hexadecimal as the public key's fingerprint).
QByteArray publicKeyDigestOf(const QSslCertificate &certificate);
// Whether `text` has the shape keyprintOf() writes.
bool isKeyprint(QStringView text);
