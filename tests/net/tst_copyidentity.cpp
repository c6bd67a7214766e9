#include "net/core/CopyIdentity.h"
#include "net/core/KnownPeers.h"
#include "testbed/Files.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Made with the openssl tool; the keyprint beside it was worked out with
// openssl, sha256 and Python's base32 apart from this program.
const QByteArray FixtureCertificate = "-----BEGIN CERTIFICATE-----\n"
                                      "MIIBeTCCAR+gAwIBAgIUIDBQIwC4usI+5QnJExW4m/8080QwCgYIKoZIzj0EAwIw\n"
                                      "EjEQMA4GA1UEAwwHZml4dHVyZTAeFw0yNjEyMTYxMzMzMzRaFw0zNjEyMTMxMzMz\n"
                                      "MzRaMBIxEDAOBgNVBAMMB2ZpeHR1cmUwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNC\n"
                                      "AARsB6aYBma3uERpotDsVepuzqeGsvaup+YCpSdDNoIzT+5m/wzvsQwIFJGsgmRr\n"
                                      "ZxE9CPyn0HHaVijd+PQj1oNRo1MwUTAdBgNVHQ4EFgQUjUH+Iu6u9pbsfCLS8TX+\n"
                                      "K41M0TUwHwYDVR0jBBgwFoAUjUH+Iu6u9pbsfCLS8TX+K41M0TUwDwYDVR0TAQH/\n"
                                      "BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEAhse8p21fUP2u2MgmH2thzyo9Xg50\n"
                                      "e03znU15l4A6VJ0CIH6J0Yu0IcTmMLXj6sMHgSRsJO/w/l3crfdqRMTBykwR\n"
                                      "-----END CERTIFICATE-----\n";
const QString FixtureKeyprint = QStringLiteral("L5TZ-A7GU-5KMT-UHF4-ANSZ-I3LV-L7CU-FQX5-CMZ5-P2SO-G5RU-LJZH-ZX7A");

const QString Peer = QStringLiteral("3F0123ABCD");

int modeOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
#else
    return QFileInfo(path).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser) ? 0600 : -1;
#endif
}

// The one file set aside for `name`, or an empty name.
QString asideOf(const QDir &dir, const QString &name)
{
    const QStringList found = dir.entryList({name + QStringLiteral(".bad-*")}, QDir::Files);
    return found.size() == 1 ? dir.filePath(found.constFirst()) : QString();
}

QSslConfiguration tlsFor(const CopyIdentity &identity)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate());
    config.setPrivateKey(identity.key());
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_3);
    return config;
}

QString keyprintFrom(int seed)
{
    // Any 64 characters of the right shape will do for the list.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QStringList groups;
    for (int g = 0; g < 13; ++g) {
        QString group;
        for (int c = 0; c < 4; ++c)
            group += alphabet.at((seed + g * 4 + c) % 32);
        groups.append(group);
    }
    return groups.join(QLatin1Char('-'));
}

} // namespace

class TestCopyIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theFirstStartKeepsAnOwnerOnlyPairThatLaterStartsReuse()
    {
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QLatin1String(CopyIdentity::KeyFile));
        const QString certPath = dir.filePath(QLatin1String(CopyIdentity::CertificateFile));
#ifdef Q_OS_UNIX
        const mode_t saved = ::umask(0); // the files must not lean on the umask
#endif
        QString report = QStringLiteral("stale");
        const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        const CopyIdentity first = CopyIdentity::loadOrCreate(dir.path(), &report);
        const QDateTime after = QDateTime::currentDateTimeUtc();
#ifdef Q_OS_UNIX
        ::umask(saved);
#endif
        QVERIFY(first.isValid());
        QVERIFY2(report.isEmpty(), qPrintable(report));
        QCOMPARE(modeOf(keyPath), 0600);
        QCOMPARE(modeOf(certPath), 0600);
        const QByteArray keyBytes = fileBytes(keyPath);
        const QByteArray certBytes = fileBytes(certPath);
        QVERIFY(keyBytes.startsWith("-----BEGIN PRIVATE KEY-----\n")); // PKCS#8, not encrypted
        QVERIFY(certBytes.startsWith("-----BEGIN CERTIFICATE-----\n"));

        const QSslCertificate &cert = first.certificate();
        QCOMPARE(cert.subjectInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("Orvane")});
        QCOMPARE(cert.issuerInfo(QSslCertificate::CommonName), QStringList{QStringLiteral("Orvane")});
        QCOMPARE(cert.version(), QByteArray("3"));
        QVERIFY(cert.isSelfSigned());
        QCOMPARE(cert.serialNumber().split(':').size(), 16);
        QVERIFY(cert.effectiveDate() >= before.addDays(-1) && cert.effectiveDate() <= after.addDays(-1));
        QVERIFY(cert.expiryDate() >= before.addYears(30) && cert.expiryDate() <= after.addYears(30));
        QCOMPARE(first.key().algorithm(), QSsl::Ec);

        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z2-7]{4}(-[A-Z2-7]{4}){12}$")).match(first.keyprint()).hasMatch());
        QCOMPARE(keyprintOf(cert), first.keyprint());

        const CopyIdentity again = CopyIdentity::loadOrCreate(dir.path(), &report);
        QVERIFY2(report.isEmpty(), qPrintable(report));
        QCOMPARE(again.keyprint(), first.keyprint());
        QCOMPARE(again.certificate(), cert);
        QCOMPARE(fileBytes(keyPath), keyBytes);
        QCOMPARE(fileBytes(certPath), certBytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        QTemporaryDir otherDir;
        QVERIFY(CopyIdentity::loadOrCreate(otherDir.path()).keyprint() != first.keyprint());
    }

    void theKeyprintIsTheDigestOfThePublicKeyInBase32()
    {
        const QSslCertificate fixture(FixtureCertificate);
        QVERIFY(!fixture.isNull());
        QCOMPARE(keyprintOf(fixture), FixtureKeyprint);
        QVERIFY(isKeyprint(FixtureKeyprint));
        QVERIFY(keyprintOf(QSslCertificate()).isEmpty());
    }

    // Each side's certificate, as the other side's TLS 1.3 handshake shows
    // it, gives the keyprint its owner announces. Only the self-signed
    // errors are ignored, so a certificate of another shape fails here.
    void aHandshakeShowsEachSideTheOthersKeyprint()
    {
        QVERIFY(QSslSocket::supportsSsl());
        QTemporaryDir serverDir, clientDir;
        const CopyIdentity server = CopyIdentity::loadOrCreate(serverDir.path());
        const CopyIdentity client = CopyIdentity::loadOrCreate(clientDir.path());
        QVERIFY(server.isValid() && client.isValid());

        QSslServer listener;
        listener.setSslConfiguration(tlsFor(server));
        QList<QSslError> serverErrors;
        connect(&listener, &QSslServer::startedEncryptionHandshake, this, [&](QSslSocket *socket) {
            socket->ignoreSslErrors({QSslError(QSslError::SelfSignedCertificate, client.certificate())});
        });
        connect(&listener, &QSslServer::sslErrors, this,
                [&](QSslSocket *, const QList<QSslError> &errors) { serverErrors += errors; });
        QVERIFY(listener.listen(QHostAddress::LocalHost));

        QSslSocket socket;
        socket.setSslConfiguration(tlsFor(client));
        socket.ignoreSslErrors({QSslError(QSslError::SelfSignedCertificate, server.certificate())});
        QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort(),
                                      QLatin1String(CopyIdentity::PeerName));
        QVERIFY2(encrypted.wait(10000), qPrintable(socket.errorString()));
        QCOMPARE(socket.sessionProtocol(), QSsl::TlsV1_3);
        QCOMPARE(keyprintOf(socket.peerCertificate()), server.keyprint());
        QList<QSslError::SslError> seen;
        for (const QSslError &e : socket.sslHandshakeErrors())
            seen.append(e.error());
        QCOMPARE(seen, QList<QSslError::SslError>{QSslError::SelfSignedCertificate});

        QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingConnections(), 10000);
        auto *accepted = qobject_cast<QSslSocket *>(listener.nextPendingConnection());
        QVERIFY(accepted && accepted->isEncrypted());
        QCOMPARE(keyprintOf(accepted->peerCertificate()), client.keyprint());
        QCOMPARE(serverErrors.size(), 1);
        QCOMPARE(serverErrors.constFirst().error(), QSslError::SelfSignedCertificate);
    }

    void damagedFilesAreSetAsideForANewIdentity_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("keyKept");
        QTest::addColumn<bool>("certKept");
        QTest::newRow("garbage key") << QStringLiteral("garbage key") << QStringLiteral("the key is not an unencrypted EC private key") << true << true;
        QTest::newRow("encrypted key") << QStringLiteral("encrypted key") << QStringLiteral("the key is not an unencrypted EC private key") << true << true;
        QTest::newRow("garbage certificate") << QStringLiteral("garbage certificate") << QStringLiteral("the certificate is not one PEM certificate") << true << true;
        QTest::newRow("key of another identity") << QStringLiteral("other key") << QStringLiteral("the key does not match the certificate") << true << true;
        QTest::newRow("key missing") << QStringLiteral("no key") << QStringLiteral("identity.key is missing") << false << true;
        QTest::newRow("certificate missing") << QStringLiteral("no certificate") << QStringLiteral("identity.crt is missing") << true << false;
        QTest::newRow("key too large") << QStringLiteral("large key") << QStringLiteral("identity.key: it is larger than 64 KiB") << true << true;
    }
    void damagedFilesAreSetAsideForANewIdentity()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QFETCH(bool, keyKept);
        QFETCH(bool, certKept);
        QTemporaryDir dir, otherDir;
        const QDir profile(dir.path());
        const QString keyPath = profile.filePath(QLatin1String(CopyIdentity::KeyFile));
        const QString certPath = profile.filePath(QLatin1String(CopyIdentity::CertificateFile));
        const CopyIdentity old = CopyIdentity::loadOrCreate(dir.path());
        const CopyIdentity other = CopyIdentity::loadOrCreate(otherDir.path());
        QVERIFY(old.isValid() && other.isValid());

        if (damage == QLatin1String("garbage key"))
            writeFile(keyPath, QByteArray("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n"));
        else if (damage == QLatin1String("encrypted key"))
            writeFile(keyPath, old.key().toPem("secret"));
        else if (damage == QLatin1String("garbage certificate"))
            writeFile(certPath, randomBytes(600, 1));
        else if (damage == QLatin1String("other key"))
            writeFile(keyPath, fileBytes(otherDir.filePath(QLatin1String(CopyIdentity::KeyFile))));
        else if (damage == QLatin1String("no key"))
            QVERIFY(QFile::remove(keyPath));
        else if (damage == QLatin1String("no certificate"))
            QVERIFY(QFile::remove(certPath));
        else if (damage == QLatin1String("large key"))
            writeFile(keyPath, fileBytes(keyPath) + QByteArray(64 * 1024, '\n'));
        const QByteArray damagedKey = fileBytes(keyPath);
        const QByteArray damagedCert = fileBytes(certPath);

        QString report;
        const CopyIdentity made = CopyIdentity::loadOrCreate(dir.path(), &report);
        QVERIFY(made.isValid());
        QVERIFY(made.keyprint() != old.keyprint());
        QVERIFY(made.keyprint() != other.keyprint());
        QVERIFY2(report.contains(QStringLiteral("(%1): kept as ").arg(reason)), qPrintable(report));

        const QString keyAside = asideOf(profile, QLatin1String(CopyIdentity::KeyFile));
        const QString certAside = asideOf(profile, QLatin1String(CopyIdentity::CertificateFile));
        QCOMPARE(!keyAside.isEmpty(), keyKept);
        QCOMPARE(!certAside.isEmpty(), certKept);
        if (keyKept) {
            QCOMPARE(fileBytes(keyAside), damagedKey);
            QVERIFY2(report.contains(QDir::toNativeSeparators(keyAside)), qPrintable(report));
        }
        if (certKept) {
            QCOMPARE(fileBytes(certAside), damagedCert);
            QVERIFY2(report.contains(QDir::toNativeSeparators(certAside)), qPrintable(report));
        }

        // The new pair is the one kept.
        QCOMPARE(modeOf(keyPath), 0600);
        QCOMPARE(modeOf(certPath), 0600);
        const CopyIdentity reloaded = CopyIdentity::loadOrCreate(dir.path(), &report);
        QVERIFY2(report.isEmpty(), qPrintable(report));
        QCOMPARE(reloaded.keyprint(), made.keyprint());
    }

    void pinsAreKeptOwnerOnlyAndReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(KnownPeers::FileName));
        QString report = QStringLiteral("stale");
        KnownPeers peers = KnownPeers::load(path, &report);
        QVERIFY(report.isEmpty());
        QVERIFY(peers.all().isEmpty());
        QVERIFY(!peers.pinned(Peer));

        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QString error;
        QVERIFY2(peers.pin(Peer, keyprintFrom(1), &error), qPrintable(error));
        QVERIFY(peers.pin(QStringLiteral("3F00000001"), keyprintFrom(2)));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(modeOf(path), 0600);
        const QRegularExpression line(QStringLiteral("^3F0123ABCD %1 \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                                          .arg(keyprintFrom(1)));
        const QList<QByteArray> lines = fileBytes(path).split('\n');
        QCOMPARE(lines.size(), 3); // two lines, each ended
        QVERIFY2(line.match(QString::fromLatin1(lines.at(1))).hasMatch(), lines.at(1).constData());

        const KnownPeers reread = KnownPeers::load(path, &report);
        QVERIFY2(report.isEmpty(), qPrintable(report));
        QCOMPARE(reread.all().size(), 2);
        const std::optional<KnownPeers::Pin> pin = reread.pinned(Peer);
        QVERIFY(pin);
        QCOMPARE(pin->keyprint, keyprintFrom(1));
        QCOMPARE(pin->firstSeen, peers.pinned(Peer)->firstSeen);
        QVERIFY(pin->firstSeen >= before && pin->firstSeen <= after);

        // "Trust new key" replaces the old pin, on disk too.
        QVERIFY(peers.pin(Peer, keyprintFrom(3)));
        const KnownPeers replaced = KnownPeers::load(path);
        QCOMPARE(replaced.all().size(), 2);
        QCOMPARE(replaced.pinned(Peer)->keyprint, keyprintFrom(3));
    }

    void pinRefusesWhatItsFileCouldNotHold_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("keyprint");
        QTest::newRow("lower-case identifier") << QStringLiteral("3f0123abcd") << keyprintFrom(1);
        QTest::newRow("short identifier") << QStringLiteral("3F0123ABC") << keyprintFrom(1);
        QTest::newRow("identifier with a space") << QStringLiteral("3F01 3ABCD") << keyprintFrom(1);
        QTest::newRow("keyprint with a newline") << Peer << keyprintFrom(1).replace(4, 1, QLatin1Char('\n'));
        QTest::newRow("empty keyprint") << Peer << QString();
    }
    void pinRefusesWhatItsFileCouldNotHold()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, keyprint);
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(KnownPeers::FileName));
        KnownPeers peers = KnownPeers::load(path);
        QVERIFY(peers.pin(QStringLiteral("3F00000001"), keyprintFrom(2)));
        const QByteArray before = fileBytes(path);
        QString error;
        QVERIFY(!peers.pin(identifier, keyprint, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(peers.all().size(), 1);
        QCOMPARE(fileBytes(path), before);
    }

    void aDamagedListIsSetAsideAndStartsEmpty_data()
    {
        const QByteArray good = Peer.toLatin1() + ' ' + keyprintFrom(1).toLatin1() + " 2026-01-02T03:04:05Z\n";
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("lower-case identifier") << good + QByteArray(good).replace("3F0123ABCD", "3f0123abcd") << QStringLiteral("line 2 is not");
        QTest::newRow("bad keyprint") << QByteArray(good).replace(15, 1, "+") << QStringLiteral("line 1 is not");
        QTest::newRow("no time") << good.left(good.indexOf(" 2026")) + '\n' << QStringLiteral("line 1 is not");
        QTest::newRow("local time") << QByteArray(good).replace("05Z", "05") << QStringLiteral("line 1 is not");
        QTest::newRow("extra field") << QByteArray(good).replace("Z\n", "Z x\n") << QStringLiteral("line 1 is not");
        QTest::newRow("control character") << QByteArray(good).replace("3F0123", "3F\x01" "123") << QStringLiteral("line 1 is not");
        QTest::newRow("pinned twice") << good + good << QStringLiteral("line 2 pins 3F0123ABCD a second time");
        QTest::newRow("too large") << good + QByteArray(4 * 1024 * 1024, '\n') << QStringLiteral("it is larger than 4 MiB");
    }
    void aDamagedListIsSetAsideAndStartsEmpty()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(KnownPeers::FileName));
        writeFile(path, text);
        QString report;
        KnownPeers peers = KnownPeers::load(path, &report);
        QVERIFY(peers.all().isEmpty());
        const QString aside = asideOf(QDir(dir.path()), QLatin1String(KnownPeers::FileName));
        QVERIFY(!aside.isEmpty());
        QCOMPARE(fileBytes(aside), text);
        QVERIFY2(report.contains(reason) && report.contains(QStringLiteral("kept as ") + QDir::toNativeSeparators(aside)),
                 qPrintable(report));

        QVERIFY(peers.pin(QStringLiteral("3F00000001"), keyprintFrom(2)));
        QCOMPARE(KnownPeers::load(path).all().keys(), QStringList{QStringLiteral("3F00000001")});
    }
};

QTEST_GUILESS_MAIN(TestCopyIdentity)
#include "tst_copyidentity.moc"
