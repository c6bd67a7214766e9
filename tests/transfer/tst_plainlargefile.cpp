// A file of 2 to 4 GiB from a peer that speaks only the plain protocol: its
// listing shows the size's low 32 bits as a signed number, and its count is
// four bytes. Both are read as unsigned, and the file comes whole.
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/FileDigest.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString PlainAddress = QStringLiteral("127.0.1.7");
const QByteArray PlainId = "3F000077A1";
constexpr qint64 Size = qint64(3) << 30;
constexpr qint64 Block = 1024 * 1024;

// The file's bytes, made up a block at a time: each block numbered in its
// first eight bytes, so that a block out of place changes the digest.
class MadeUpFile
{
public:
    MadeUpFile()
        : m_pattern(randomBytes(Block, 33))
    {
    }
    QByteArray block(qint64 index) const
    {
        QByteArray bytes = m_pattern;
        for (int i = 0; i < 8; ++i)
            bytes[i] = char(quint64(index) >> (8 * i));
        return bytes;
    }
    QByteArray digest() const
    {
        Sha256 hash;
        for (qint64 index = 0; index < Size / Block; ++index)
            hash.add(block(index));
        return hash.result();
    }

private:
    QByteArray m_pattern;
};

// Port 721 of a plain peer: "GO_ON", the request, the count in four bytes
// and the file from the offset asked, a few blocks ahead of the kernel.
class PlainUploader : public QObject
{
public:
    PlainUploader(const QString &address, quint16 port, const MadeUpFile &file)
        : m_file(file)
    {
        QVERIFY2(m_server.listen(QHostAddress(address), port), qPrintable(m_server.errorString()));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }
    QList<QByteArray> requests;
    QList<QByteArray> counts;

private:
    void accept(QTcpSocket *socket)
    {
        socket->write("GO_ON");
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            if (request->endsWith("</Z>"))
                return;
            *request += socket->readAll();
            if (!request->endsWith("</Z>"))
                return;
            requests << *request;
            const qsizetype from = request->indexOf("<Z>") + 3;
            const qint64 offset = request->mid(from, request->size() - 4 - from).toLongLong();
            const quint32 count = quint32(Size - offset);
            QByteArray countBytes(4, Qt::Uninitialized);
            for (int i = 0; i < 4; ++i)
                countBytes[i] = char(count >> (8 * i));
            counts << countBytes;
            socket->write(countBytes);
            auto at = std::make_shared<qint64>(offset);
            const auto pump = [this, socket, at] {
                while (*at < Size && socket->bytesToWrite() < 4 * Block) {
                    const qint64 index = *at / Block;
                    const QByteArray bytes = m_file.block(index).mid(*at - index * Block);
                    socket->write(bytes);
                    *at += bytes.size();
                }
                if (*at == Size && socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            };
            connect(socket, &QTcpSocket::bytesWritten, this, pump);
            pump();
        });
    }

    const MadeUpFile &m_file;
    QTcpServer m_server;
};

} // namespace

class TestPlainLargeFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aFileOfThreeGiBListedNegativeComesWhole()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY(alice->listeners().isListening(Port::Control));
        RecordTree::Node *plain = bed.greetAs(alice, PlainAddress, "plain", PlainId);
        QVERIFY(plain);
        // Its secure port refuses: nothing but plain text goes to it.
        QTRY_COMPARE(alice->secure().standing(QString::fromLatin1(PlainId)), SecureChannel::Standing::Plain);

        // Its listing, as the plain protocol writes a size of 3 GiB.
        RawListener lister;
        QVERIFY(lister.listenOn(PlainAddress, portNumber(Port::Listing, bed.portOffset())));
        Explorer &explorer = alice->explorer();
        explorer.exploreAAClick(plain);
        const std::unique_ptr<RawPeer> listing = lister.next();
        QVERIFY(listing);
        QVERIFY(listing->readUntil("</XPL>").endsWith("</XPL>"));
        listing->send("<ix>" + PlainId + "</ix>\r\n<f>big.iso<|>-1073741824\r\n<tzzend>");
        listing->socket().disconnectFromHost();
        QTRY_VERIFY(explorer.list().findByCaption(QStringLiteral("big.iso")));
        const ReportModel::Row *listed = explorer.list().findByCaption(QStringLiteral("big.iso"));
        QCOMPARE(listed->cells.value(0), QString::number(Size));

        const MadeUpFile file;
        PlainUploader uploader(PlainAddress, portNumber(Port::Transfer, bed.portOffset()), file);
        QSignalSpy ended(&alice->downloads(), &Downloads::downloadEnded);
        ReportModel::Row *row = alice->downloads().explo_lv_click(*listed, *explorer.selected());
        QVERIFY(row);
        QCOMPARE(row->cells.value(Downloads::SizeCell), QString::number(Size));
        QCOMPARE(row->rec.TempName, QStringLiteral("$$_C0000000") + QString::fromLatin1(PlainId) + "big.iso");
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 240000);
        QCOMPARE(alice->downloads().status(row), Downloads::Completed);

        // Asked from 0 in plain text, counted in four bytes read as unsigned.
        QCOMPARE(uploader.requests,
                 QList<QByteArray>{"<" + alice->settings().machine_id.toLatin1() + "><DWL><F>\\big.iso</F><Z>0</Z>"});
        QCOMPARE(uploader.counts, QList<QByteArray>{QByteArray::fromHex("000000c0")});
        const QString whole = alice->settings().downloads_folder + QStringLiteral("big.iso");
        QCOMPARE(QFileInfo(whole).size(), Size);
        QCOMPARE(digestOfFile(whole, -1).value_or(QByteArray()), file.digest());
    }
};

QTEST_GUILESS_MAIN(TestPlainLargeFile)
#include "tst_plainlargefile.moc"
