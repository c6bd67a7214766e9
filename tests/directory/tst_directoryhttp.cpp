// The directory's HTTP as clients meet it: when a connection ends, common
// tools, and clients that send their headers slowly.

#include "directory/DirectoryListener.h"
#include "testbed/DirectoryProcess.h"
#include "testbed/DirectoryRequests.h"
#include "testbed/RunProgram.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Waits for one whole answer (its head and Content-Length bytes of body) and
// returns it; empty when none came in time.
QByteArray readAnswer(QTcpSocket &socket, QByteArray &buffer)
{
    // One deadline covers the whole answer: each wait below gets only the time that is left, so an
    // answer that trickles in cannot stretch it.
    QDeadlineTimer deadline(10000);
    for (;;) {
        // The buffer is searched before the socket is read, because an earlier read may already
        // have brought this answer. It also means that an answer fully read is returned even if
        // the service has closed the connection since.
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = buffer.left(headEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // The 15 skips "content-length:", and the head was lowercased because header names may
            // come in any case. Without the header the body counts as empty.
            const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // The 4 is the blank line that ends the head: with the head ending at 100 and a length
            // of 20, 124 bytes must be there.
            if (buffer.size() >= headEnd + 4 + length) {
                const QByteArray answer = buffer.left(headEnd + 4 + length);
                // Only this answer is cut off; bytes of the next one stay in the caller's buffer
                // for the next call.
                buffer.remove(0, answer.size());
                return answer;
            }
        }
        if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState
            || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return {};
        buffer += socket.readAll();
    }
}

} // namespace

// Runs the directory as a separate process and speaks to it over real sockets. Each test, and each
// row of a table, gets its own process and its own SQLite file, so check-ins of one cannot show up
// in the list of another.
class TestDirectoryHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectionEndsAsAsked_data();
    void connectionEndsAsAsked();
    void toolsFinish_data();
    void toolsFinish();
    void slowHeadersHoldOnlyTheirOwnAddress();

private:
    QString url(const QByteArray &target) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_service.port()) + QString::fromLatin1(target);
    }

    // Declared before the service, so it is destroyed after it: the folder outlives the process
    // that keeps its database there.
    std::unique_ptr<QTemporaryDir> m_dir;
    DirectoryProcess m_service;
};

// A skip here skips all the tests of the class, so init() need not check for the program again.
void TestDirectoryHttp::initTestCase()
{
    if (DirectoryProcess::binary().isEmpty())
        QSKIP("orvane-directory is not built (QtHttpServer or QtSql missing)");
}

void TestDirectoryHttp::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(m_service.start(m_dir->filePath(QStringLiteral("dir.sqlite"))));
}

void TestDirectoryHttp::cleanup()
{
    // The process is stopped first, since it has its database in the folder that is removed next.
    m_service.stop();
    m_dir.reset();
}

void TestDirectoryHttp::connectionEndsAsAsked_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("connection"); // the request's header, if any
    QTest::addColumn<QByteArray>("answered");   // the answer's header, if any
    QTest::addColumn<bool>("kept");

    // HTTP/1.0 closes unless asked to keep the connection, HTTP/1.1 keeps it unless asked to
    // close. The answer names the connection where it departs from what 1.1 assumes, or where a
    // 1.0 client has to be told.
    QTest::newRow("1.0") << QByteArray("HTTP/1.0") << QByteArray() << QByteArray("close") << false;
    QTest::newRow("1.0 keep-alive") << QByteArray("HTTP/1.0") << QByteArray("Keep-Alive")
                                    << QByteArray("keep-alive") << true;
    QTest::newRow("1.0 close") << QByteArray("HTTP/1.0") << QByteArray("close") << QByteArray("close") << false;
    QTest::newRow("1.1") << QByteArray("HTTP/1.1") << QByteArray() << QByteArray() << true;
    QTest::newRow("1.1 keep-alive") << QByteArray("HTTP/1.1") << QByteArray("keep-alive") << QByteArray() << true;
    QTest::newRow("1.1 close") << QByteArray("HTTP/1.1") << QByteArray("close") << QByteArray("close") << false;
    // The header is a list of options, so "close" must be found behind another one.
    QTest::newRow("1.1 close among others") << QByteArray("HTTP/1.1") << QByteArray("TE, close")
                                            << QByteArray("close") << false;
}

void TestDirectoryHttp::connectionEndsAsAsked()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, connection);
    QFETCH(QByteArray, answered);
    QFETCH(bool, kept);

    // The request is written by hand, because an HTTP client would choose the version and the
    // Connection header itself.
    QByteArray request = "GET " + checkInTarget("10.3.0.1") + ' ' + version + "\r\nHost: 127.0.0.1\r\n";
    if (!connection.isEmpty())
        request += "Connection: " + connection + "\r\n";
    request += "\r\n";

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_service.port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(request);
    QByteArray buffer;
    const QByteArray answer = readAnswer(socket, buffer);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer);
    // The answer was cut at its Content-Length, so finding the last line of the list at its end
    // also proves the length right.
    QVERIFY2(answer.endsWith("\r\nTzzEnd\r\n"), answer);
    // The 2 keeps the line end of the last header, so that the search below finds the header
    // wherever it stands.
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n") + 2);
    if (answered.isEmpty())
        QVERIFY2(!head.contains("Connection:"), head);
    else
        QVERIFY2(head.contains("\r\nConnection: " + answered + "\r\n"), head);

    if (!kept) {
        // Closed by the service, at once: a client reading to the end is done.
        if (socket.state() == QAbstractSocket::ConnectedState) {
            // The close may already have been noticed while the answer was read, and then no
            // signal would come any more. That is why the state is asked first and the spy is set
            // only for a connection still open.
            QSignalSpy closed(&socket, &QTcpSocket::disconnected);
            QVERIFY(closed.wait(2000));
        }
        QCOMPARE(socket.readAll(), QByteArray());
        return;
    }
    // Still open: a second request on it is answered as well.
    socket.write(request);
    const QByteArray second = readAnswer(socket, buffer);
    QVERIFY2(second.startsWith("HTTP/1.1 200 "), second);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

void TestDirectoryHttp::toolsFinish_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("expected");

    // Part of ab's own report, spaces included. ab also counts an answer of another length as
    // failed, which the check-in rows avoid by naming the same address each time: the list stays
    // at one line.
    const QByteArray abDone = "Complete requests:      1000\nFailed requests:        0\n";
    QStringList ab = {QStringLiteral("-n"), QStringLiteral("1000"), QStringLiteral("-c"), QStringLiteral("20")};
    QTest::newRow("ab, the base address") << QStringLiteral("ab") << ab << QByteArray("/") << abDone;
    QTest::newRow("ab, a check-in") << QStringLiteral("ab") << ab << checkInTarget("10.3.0.2") << abDone;
    // The options are copied first, as << on the list itself would add -k to it.
    QTest::newRow("ab -k, a check-in") << QStringLiteral("ab") << (QStringList(ab) << QStringLiteral("-k"))
                                       << checkInTarget("10.3.0.2") << abDone;
    // With -0 curl speaks HTTP/1.0, and -sS leaves out the progress meter but not errors, so the
    // output is the body alone.
    QTest::newRow("curl -0, a check-in") << QStringLiteral("curl")
                                         << QStringList{QStringLiteral("-0"), QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                        QStringLiteral("5")}
                                         << checkInTarget("10.3.0.3") << QByteArray("Orvane\r\n" + idnOf("10.3.0.3") + "\r\nTzzEnd\r\n");
}

void TestDirectoryHttp::toolsFinish()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, expected);

    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" is not installed (Debian packages apache2-utils, curl)")));
    QElapsedTimer clock;
    clock.start();
    const Ran ran = runProgram(program, options << url(target), {}, 60000);
    QVERIFY2(ran.exitCode == 0, ran.out);
    QVERIFY2(ran.out.contains(expected), ran.out);
    // Each answer ends its connection when asked to, so none waits for a deadline.
    QVERIFY2(clock.elapsed() < std::chrono::milliseconds(DirectoryListener::HeaderDeadline).count(),
             qPrintable(QString::number(clock.elapsed())));
}

// One address opens 600 connections and sends half a head on each: it gets
// no more than its share, the service answers other addresses meanwhile,
// and the slow connections are let go after the header deadline.
void TestDirectoryHttp::slowHeadersHoldOnlyTheirOwnAddress()
{
    const QHostAddress slowAddress(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<RawClient>> slow;
    // The blank line that would end the headers is left out, so the service keeps waiting for the
    // rest.
    for (int i = 0; i < 600; ++i)
        slow.push_back(std::make_unique<RawClient>(m_service.port(), "GET / HTTP/1.1\r\nHost: slow\r\n", slowAddress));
    // A connection over the share may be gone before it is looked at, so being done counts as
    // settled too.
    auto settled = [&slow] {
        return std::all_of(slow.begin(), slow.end(), [](const auto &c) { return c->connected() || c->done(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);

    const QHostAddress other(QStringLiteral("127.0.0.3"));
    RawClient root(m_service.port(), rawGet("/"), other);
    RawClient checkIn(m_service.port(), rawGet(checkInTarget("10.3.0.4")), other);
    QTRY_VERIFY_WITH_TIMEOUT(root.done() && checkIn.done(), 10000);
    QCOMPARE(root.status(), 200);
    QCOMPARE(checkIn.status(), 200);
    QCOMPARE(listedAddresses(checkIn.body()), QSet<QByteArray>{"10.3.0.4"});
    // Answered while the slow address still held its share open.
    const auto open = std::count_if(slow.begin(), slow.end(), [](const auto &c) { return !c->done(); });
    // At least the share, not exactly: a connection over it still counts as open until its refusal
    // has arrived.
    QVERIFY2(open >= DirectoryListener::MaxConnectionsPerAddress, qPrintable(QString::number(open)));

    const auto allDone = [&slow] {
        return std::all_of(slow.begin(), slow.end(), [](const auto &c) { return c->done(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), 20000);
    const auto timedOut = std::count_if(slow.begin(), slow.end(), [](const auto &c) { return c->status() == 408; });
    // Exactly the share reached the header deadline and got 408. The others were turned away
    // earlier, with 429 or with a close and no answer, which is what the loop below accepts.
    QCOMPARE(int(timedOut), DirectoryListener::MaxConnectionsPerAddress);
    for (const auto &client : slow)
        QVERIFY2(client->status() == 408 || client->status() == 429 || client->answer().isEmpty(),
                 client->answer().left(100));
}

QTEST_GUILESS_MAIN(TestDirectoryHttp)
#include "tst_directoryhttp.moc"
