#include "net/core/CopyIdentity.h"
#include "net/core/PacedWriter.h"
#include "net/core/SecureSocket.h"

#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A long answer to a peer that does not read stays with its writer: the
// socket holds about one chunk of it, in plain text or encrypted, and the
// whole answer arrives in order once the peer reads.
class TestPacedWriter : public QObject
{
    Q_OBJECT

    static constexpr qsizetype Chunk = 64 * 1024;
    // Far more than the kernel's buffers of both ends hold.
    static constexpr qsizetype AnswerSize = 24 * 1024 * 1024;

private Q_SLOTS:
    void aPeerThatDoesNotReadHoldsAboutOneChunk_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain") << false;
        QTest::newRow("encrypted") << true;
    }
    void aPeerThatDoesNotReadHoldsAboutOneChunk()
    {
        QFETCH(bool, secure);
        QTemporaryDir serverKey;
        QTemporaryDir clientKey;
        const QSslConfiguration serverSide = secureConfiguration(CopyIdentity::loadOrCreate(serverKey.path()));
        const QSslConfiguration clientSide = secureConfiguration(CopyIdentity::loadOrCreate(clientKey.path()));
        std::unique_ptr<QTcpServer> server;
        if (secure) {
            auto tls = std::make_unique<QSslServer>();
            tls->setSslConfiguration(serverSide);
            connect(tls.get(), &QSslServer::sslErrors, this,
                    [](QSslSocket *socket, const QList<QSslError> &errors) { socket->ignoreSslErrors(errors); });
            server = std::move(tls);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        QVERIFY(server->listen(QHostAddress::LocalHost));
        QSslSocket client;
        client.setReadBufferSize(16 * 1024); // takes no more until read
        if (secure) {
            client.setSslConfiguration(clientSide);
            connect(&client, &QSslSocket::sslErrors, &client,
                    [&client](const QList<QSslError> &errors) { client.ignoreSslErrors(errors); });
            client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->serverPort(), QString());
        } else {
            client.connectToHost(QHostAddress::LocalHost, server->serverPort());
        }
        QTRY_VERIFY(server->hasPendingConnections());
        QTcpSocket *served = server->nextPendingConnection();
        QTRY_VERIFY(!secure || client.isEncrypted());

        QByteArray answer(AnswerSize, Qt::Uninitialized);
        for (qsizetype i = 0; i < answer.size(); ++i)
            answer[i] = char((i * 131 + i / 4099) & 0xFF);
        auto *writer = new PacedWriter(served, answer, Chunk);
        QSignalSpy handedOver(writer, &PacedWriter::handedOver);
        writer->start();
        // The kernel's buffers fill and stay full: the rest waits in the writer.
        QVERIFY(!handedOver.wait(500));
        // A chunk or two, and what TLS holds of them on its way: never the
        // answer piled up.
        QVERIFY2(unsentBytes(*served) <= 4 * Chunk, qPrintable(QString::number(unsentBytes(*served))));

        QByteArray got;
        client.setReadBufferSize(0);
        const auto readAll = [&] {
            got += client.readAll();
            return got.size() >= answer.size();
        };
        QVERIFY(QTest::qWaitFor(readAll, 60000));
        QVERIFY(got == answer);
        QCOMPARE(handedOver.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPacedWriter)
#include "tst_pacedwriter.moc"
