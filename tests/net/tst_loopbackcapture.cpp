#include "testbed/LoopbackCapture.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

// The capture the tests of secure connections trust: it must see every byte
// that crosses lo in clear, whole even when cut across segments, each once,
// and none of what a TLS connection carries.
namespace {

QByteArray marker(const char *name)
{
    // Unique, so that other tests' traffic on lo never holds it.
    return QByteArray(name) + '-' + QUuid::createUuid().toByteArray(QUuid::Id128);
}

// Writes `bytes` and waits until the other side has read all of them, so
// the next write leaves in segments of its own.
bool pass(QAbstractSocket &from, QAbstractSocket &to, QByteArray &received, const QByteArray &bytes)
{
    const qsizetype wanted = received.size() + bytes.size();
    from.write(bytes);
    from.flush();
    return QTest::qWaitFor(
               [&] {
                   received += to.readAll();
                   return received.size() >= wanted;
               },
               5000)
        && received.endsWith(bytes);
}

struct PlainPair {
    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> accepted;

    bool open(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        if (!server.listen(address))
            return false;
        client.connectToHost(address, server.serverPort());
        if (!client.waitForConnected(5000) || !server.waitForNewConnection(5000))
            return false;
        accepted.reset(server.nextPendingConnection());
        return accepted != nullptr;
    }
};

} // namespace

class TestLoopbackCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainBytesAreSeenWholeAndOnce_data()
    {
        QTest::addColumn<QHostAddress>("address");
        QTest::newRow("ipv4") << QHostAddress(QHostAddress::LocalHost);
        QTest::newRow("ipv6") << QHostAddress(QHostAddress::LocalHostIPv6);
    }

    void plainBytesAreSeenWholeAndOnce()
    {
        QFETCH(QHostAddress, address);
        LoopbackCapture capture;
        if (!capture.start())
            QSKIP(qPrintable(capture.errorString()));
        if (QTcpServer probe; !probe.listen(address))
            QSKIP("no such loopback address here");
        PlainPair pair, other;
        QVERIFY(pair.open(address));
        QVERIFY(other.open(address));
        const QByteArray secret = marker("secret"), reply = marker("reply"), elsewhere = marker("elsewhere");

        // The secret leaves in two writes, the second only once the first
        // arrived: no single segment holds it.
        QByteArray atServer, atClient, atOther;
        const qsizetype cut = secret.size() / 2;
        QVERIFY(pass(pair.client, *pair.accepted, atServer, secret.left(cut)));
        QVERIFY(pass(pair.client, *pair.accepted, atServer, secret.mid(cut)));
        QVERIFY(pass(*pair.accepted, pair.client, atClient, reply));
        QVERIFY(pass(other.client, *other.accepted, atOther, elsewhere));
        capture.stop();

        const quint16 port = pair.server.serverPort(), otherPort = other.server.serverPort();
        QVERIFY(capture.contains(secret));
        QVERIFY(capture.contains(reply));
        QVERIFY(capture.contains(secret, port));
        QVERIFY(!capture.contains(secret, otherPort));
        QVERIFY(capture.contains(elsewhere, otherPort));
        // Each direction of the connection in the order its data came, each
        // byte once, no header byte taken for data.
        QCOMPARE(capture.tcpPayload(port), secret + reply);
        QCOMPARE(capture.tcpPayload(otherPort), elsewhere);
        QVERIFY(!capture.contains(secret + reply)); // two flows are never read as one
        QVERIFY(capture.capturedBytes() > 2 * (secret.size() + reply.size() + elsewhere.size()));
        QCOMPARE(capture.drops(), 0u);
    }

    void bulkIsSeenInFull()
    {
        LoopbackCapture capture;
        if (!capture.start())
            QSKIP(qPrintable(capture.errorString()));
        PlainPair pair;
        QVERIFY(pair.open());
        // Numbered words, so a segment lost, doubled or out of place shows;
        // enough of them for lo's 64 KiB frames and for a backlog that the
        // capture's thread must still take after stop().
        QByteArray bulk;
        for (int i = 0; bulk.size() < 8 * 1024 * 1024; ++i)
            bulk += QByteArray::number(i) + ' ';
        QByteArray atServer;
        QVERIFY(pass(pair.client, *pair.accepted, atServer, bulk));
        capture.stop();

        const QByteArray seen = capture.tcpPayload(pair.server.serverPort());
        QCOMPARE(seen.size(), bulk.size());
        QVERIFY(seen == bulk);
        QCOMPARE(capture.drops(), 0u);
    }

    void tlsHidesWhatItCarries()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("openssl is not installed");
        LoopbackCapture capture;
        if (!capture.start())
            QSKIP(qPrintable(capture.errorString()));

        // A throwaway certificate the client pins, so the handshake is the
        // one a real peer would make.
        QTemporaryDir dir;
        QProcess make;
        make.setWorkingDirectory(dir.path());
        make.start(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                             "-keyout", "key.pem", "-out", "cert.pem", "-days", "1", "-subj", "/CN=localhost"});
        QVERIFY(make.waitForFinished(30000) && make.exitCode() == 0);
        const auto certificates = QSslCertificate::fromPath(dir.filePath("cert.pem"));
        QFile keyFile(dir.filePath("key.pem"));
        QVERIFY(certificates.size() == 1 && keyFile.open(QIODevice::ReadOnly));
        const QSslKey key(&keyFile, QSsl::Ec);
        QVERIFY(!key.isNull());

        QSslServer server;
        QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
        serving.setLocalCertificate(certificates.first());
        serving.setPrivateKey(key);
        server.setSslConfiguration(serving);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QSslSocket client;
        QSslConfiguration calling = QSslConfiguration::defaultConfiguration();
        calling.setCaCertificates(certificates);
        client.setSslConfiguration(calling);
        client.connectToHostEncrypted("127.0.0.1", server.serverPort(), "localhost");
        QTRY_VERIFY_WITH_TIMEOUT(client.isEncrypted() && server.hasPendingConnections(), 10000);
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());

        const QByteArray secret = marker("secret"), reply = marker("reply");
        QByteArray atServer, atClient;
        QVERIFY(pass(client, *accepted, atServer, secret));
        QVERIFY(pass(*accepted, client, atClient, reply));
        capture.stop();

        const QByteArray seen = capture.tcpPayload(server.serverPort());
        QVERIFY2(seen.startsWith("\x16\x03"), "the capture must see the connection: a TLS handshake record first");
        QVERIFY(seen.size() > secret.size() + reply.size());
        QVERIFY(!capture.contains(secret));
        QVERIFY(!capture.contains(reply));
        QCOMPARE(capture.drops(), 0u);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackCapture)
#include "tst_loopbackcapture.moc"
