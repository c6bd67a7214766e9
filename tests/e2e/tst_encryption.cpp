/*
 * Runs pairs of nodes from a TestBed on loopback addresses and checks what crosses the wire, what
 * is refused and what is logged. Every test first brings its nodes together with meet() or
 * linkUp(), and then changes a key, an address or the firewall, or lets an outsider in. RawPeer
 * plays the outsider in plain text, Impostor a TLS server with another key, and dialAsStranger() a
 * TLS client with another key. Results are read from the loopback capture, from the peer's
 * standing in SecureChannel and from the node's log.
 */
#include "app/core/EventLog.h"
#include "board/core/BoardClient.h"
#include "board/core/BoardHost.h"
#include "board/core/BoardText.h"
#include "chat/core/ChatCall.h"
#include "chat/core/ChatHost.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/CopyIdentity.h"
#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/SecureChannel.h"
#include "net/core/SecurePreamble.h"
#include "net/core/SecureSocket.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/Search.h"
#include "testbed/Files.h"
#include "testbed/LoopbackCapture.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sched.h>

#include <cstdlib>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString BobAddress = QStringLiteral("127.0.1.3");
const QString MalloryAddress = QStringLiteral("127.0.1.9");
const QString MemberAddress = QStringLiteral("127.0.0.2");

// Id128 gives 32 hex digits without braces or hyphens, so the result can't turn up in a capture by
// chance and also serves as a file name or a search word.
QByteArray unique(const char *what)
{
    return what + QUuid::createUuid().toByteArray(QUuid::Id128);
}

// One string per log entry, with its lines joined by CRLF, so a search can also match text that
// runs over a line end.
QStringList logLines(Node *node)
{
    QStringList lines;
    for (const auto &entry : node->log().entries())
        lines << entry.lines.join(QStringLiteral("\r\n"));
    return lines;
}

// Looks through all the entries the log holds, so an earlier match counts as well. Callers pass
// text specific enough, with addresses or keyprints, not to be met by something else.
bool logged(Node *node, const QString &part)
{
    for (const QString &line : logLines(node))
        if (line.contains(part))
            return true;
    return false;
}

// A stranger's TLS server on the secure port: shows its own key and keeps
// every byte it is sent once the handshake is done.
class Impostor : public QTcpServer
{
public:
    // The key belongs to the folder: a second loadOrCreate() on the same folder yields the same
    // identity, which lets one test show mallory's key both as a server and as a client.
    explicit Impostor(const QString &folder)
        : m_identity(CopyIdentity::loadOrCreate(folder))
    {
    }
    QString keyprint() const { return m_identity.keyprint(); }
    // Decrypted bytes of all connections, one after another. Empty means that no caller sent
    // anything inside TLS, even if its handshake was completed.
    QByteArray received;
    int handshakes = 0;

protected:
    // Replaces the plain QTcpSocket that QTcpServer would make. The socket is not queued as a
    // pending connection; it is a child of the server and lives until the server goes.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSslConfiguration(secureConfiguration(m_identity));
        // The errors have to be waived from within this signal, or the handshake ends there. An
        // impostor takes whatever certificate the caller shows.
        connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError> &errors) {
            socket->ignoreSslErrors(errors);
        });
        connect(socket, &QSslSocket::encrypted, this, [this] { ++handshakes; });
        connect(socket, &QIODevice::readyRead, this, [this, socket] { received += socket->readAll(); });
        socket->startServerEncryption();
    }

private:
    CopyIdentity m_identity;
};

// A TLS client of the secure port at `to`, from `from`, showing `identity`
// and taking any key: someone who speaks the port but is not who it names.
bool dialAsStranger(QSslSocket &socket, const CopyIdentity &identity, const QString &from, const QString &to,
                    quint16 port)
{
    socket.setSslConfiguration(secureConfiguration(identity));
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket,
                     [&socket](const QList<QSslError> &errors) { socket.ignoreSslErrors(errors); });
    // Binding before the connection fixes the source address, which is what the called node sees
    // and logs.
    if (!socket.bind(QHostAddress(from)))
        return false;
    socket.connectToHostEncrypted(to, port, QString());
    // Spins the event loop instead of blocking, so that a node living on this thread can answer
    // its side of the handshake. After 10 seconds without TLS the result is false.
    return QTest::qWaitFor([&] { return socket.isEncrypted(); }, 10000);
}

} // namespace

// Two real copies that meet pin each other's keys and from then on speak
// only through TLS; a key that changes, or a secure port that does not
// answer, never leads back to plain text.
class TestEncryption : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The order matters: unshare() comes first, so that the child of system() inherits the new
    // namespace, whose loopback starts out down. If unshare() fails, the ip command is not run at
    // all. A skip in initTestCase() skips every test of the class.
    void initTestCase()
    {
        // A network of its own: the capture sees only this test's traffic,
        // and a firewall rule touches nothing else.
        if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
            QSKIP("needs root for a network namespace of its own");
    }

    // Each kind of payload carries its own random text, so a leak can be traced to the exchange it
    // came from: the check at the end prints the text it found.
    void everythingBetweenTwoCopiesIsEncrypted()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        const QByteArray marker = unique("file-marker-");
        const QByteArray keyword = unique("kw");
        const QByteArray password = unique("pw-");
        const QByteArray chatText = unique("chat-");
        const QByteArray message = unique("message-");
        const QByteArray boardLine = unique("board-");
        const QString fileName = QString::fromLatin1(keyword) + QStringLiteral(".bin");
        // A marker is 12 + 32 = 44 bytes, and 2000 of them make 88000. Any run of 87 bytes from
        // the file holds at least one whole marker, so even a small leaked piece is recognised.
        writeFile(bob->settings().shared_folder + fileName, marker.repeated(2000));
        const QString privateFolder = bed.root() + QStringLiteral("/bob-private/");
        QVERIFY(QDir().mkpath(privateFolder));
        writeFile(privateFolder + QStringLiteral("diary.txt"), 3);
        bob->settings().private_folder = privateFolder;
        bob->settings().passw = QString::fromLatin1(password);
        QVERIFY(bed.meet({alice, bob}));
        bob->board().start_board();
        const QString bobId = bob->settings().machine_id;
        QCOMPARE(alice->secure().standing(bobId), SecureChannel::Standing::Secure);
        QCOMPARE(bob->secure().standing(alice->settings().machine_id), SecureChannel::Standing::Secure);
        // What alice pinned is compared with the key bob's own channel reports, so the pin is
        // shown to be his and not merely present.
        QCOMPARE(alice->secure().pinOf(bobId)->keyprint, bob->secure().keyprint());
        RecordTree::Node *bobNode = alice->users().FindUserNode(bobId);

        // Started only now, with both sides Secure: the first meeting, before either had a pin, is
        // no part of what is checked below.
        LoopbackCapture capture;
        QVERIFY2(capture.start(), qPrintable(capture.errorString()));

        // A listing, the private folder with its password, a search, a download.
        Explorer &explorer = alice->explorer();
        explorer.exploreAAClick(bobNode);
        QTRY_VERIFY(explorer.list().findByCaption(fileName));
        // The answer has to be in place before the click that makes the prompt ask for it.
        bed.prompts(alice).textAnswers = {QString::fromLatin1(password)};
        explorer.privaAAClick(bobNode);
        QTRY_VERIFY(explorer.list().findByCaption(QStringLiteral("diary.txt")));
        QVERIFY(alice->search().SearClick(QString::fromLatin1(keyword)));
        QTRY_COMPARE(alice->search().list().count(), 1);
        ReportModel::Row *download = alice->search().downloClick({alice->search().list().rowAt(0)->id});
        QVERIFY(download);
        QTRY_COMPARE(alice->downloads().status(download), Downloads::Completed);
        QCOMPARE(fileBytes(alice->settings().downloads_folder + fileName), marker.repeated(2000));

        // A chat line and an express message.
        QSignalSpy lines(&bob->chatHost(), &ChatHost::lineReceived);
        ChatCall call(alice->context(), QStringLiteral("bob"), BobAddress, false);
        call.FormShow();
        QTRY_VERIFY(call.isUp());
        call.ch_sendClick(QString::fromLatin1(chatText));
        // The size is tested first because last() must not be called on an empty list. The second
        // argument of the signal carries the text.
        QTRY_VERIFY(lines.size() > 0 && lines.last().at(1).toString().contains(QString::fromLatin1(chatText)));
        QSignalSpy messages(&bob->expressMessages(), &ExpressMessages::expressMessageArrived);
        bed.prompts(alice).textAnswers = {QString::fromLatin1(message)};
        alice->expressMessages().send_express_message(bobNode->id);
        QVERIFY(messages.wait(5000));
        QCOMPARE(messages.at(0).at(1).toString(), QString::fromLatin1(message));

        // A line on bob's board, which alice joins.
        QTRY_VERIFY(bob->listeners().isListening(Port::Board));
        BoardClient board(alice->context(), QStringLiteral("bob"), BobAddress, bobId);
        board.FormShow();
        // The line is sent only once bob has let alice in; before that there is no board to send
        // it to.
        QTRY_COMPARE(board.status(), QStringLiteral(" Connected To bob's Board"));
        QVERIFY(board.send(QString::fromLatin1(boardLine)));
        // Looks for the line in bob's own transcript, so it proves arrival and not just that alice
        // sent it. The lines of an entry are joined with nothing between them.
        const auto boardHeard = [&] {
            for (const EventLog::Entry &entry : bob->board().transcript().entries())
                if (entry.lines.join(QString()).contains(QString::fromLatin1(boardLine)))
                    return true;
            return false;
        };
        QTRY_VERIFY(boardHeard());

        // A plain line on the control port, as a control: the capture sees
        // what goes in plain text.
        const QByteArray plainControl = unique("plain-");
        RawPeer stranger(MalloryAddress);
        QVERIFY(stranger.connectTo(BobAddress, portNumber(Port::Control, bed.portOffset())));
        stranger.send(plainControl);
        // Once bob has closed, the plain line has surely crossed the wire, and the capture can
        // stop without missing it.
        QVERIFY(stranger.waitForClosed());
        capture.stop();

        // A dropped packet could have held a leak, so the searches below mean something only with
        // no drops.
        QCOMPARE(capture.drops(), quint64(0));
        QVERIFY(capture.contains(plainControl));
        // There must be traffic on the secure port, or the absence of the secrets would only show
        // that nothing was captured there.
        QVERIFY(!capture.tcpPayload(portNumber(Port::Secure, bed.portOffset())).isEmpty());
        // The keyword stands for the file name too, which is the keyword with ".bin" behind it, so
        // listing, search and download requests are all covered by it.
        for (const QByteArray &secret : {marker, keyword, password, chatText, message, boardLine})
            QVERIFY2(!capture.contains(secret), secret.constData());
        // Nothing at all went to a plain port of either copy but the control line.
        for (Port port : {Port::Listing, Port::Transfer, Port::Chat, Port::Board})
            QVERIFY(capture.tcpPayload(portNumber(port, bed.portOffset())).isEmpty());
    }

    // The two rows cut from opposite ends. With false, alice stops her own row and must resume it
    // by hand; with true, bob's whole node goes away and alice's row has to go on without a click.
    void aCutDownloadGoesOnThroughTls_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("stopped and resumed") << false;
        QTest::newRow("its uploader started again") << true;
    }
    void aCutDownloadGoesOnThroughTls()
    {
        QFETCH(bool, restart);
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        // 48 MiB, or 50331648 bytes, still fits the qint32 size used below and leaves time to cut
        // the transfer under way. With random content, a block written at the wrong offset shows
        // up in the final comparison.
        const QByteArray film = randomBytes(48 * 1024 * 1024, 5);
        writeFile(bob->settings().shared_folder + QStringLiteral("film.bin"), film);
        QVERIFY(bed.meet({alice, bob}));
        const QString bobId = bob->settings().machine_id;
        // The same name is given to StartDownload() and used later to find the partial file on
        // disk.
        const QString tempName = DownloadNames::tempName(qint32(film.size()), bobId, QStringLiteral("film.bin"));
        Downloads &downloads = alice->downloads();
        // Cut as soon as the first block shows.
        bool cut = false;
        // Connected before the download starts, so the first change to Downloading is not missed.
        // The row is looked up by its caption because StartDownload() has not yet returned it at
        // this point.
        connect(&downloads.list(), &QAbstractItemModel::dataChanged, this, [&] {
            ReportModel::Row *shown = downloads.list().findByCaption(QStringLiteral("film.bin"));
            if (cut || !shown || downloads.status(shown) != Downloads::Downloading)
                return;
            // Set before the cut itself, since stopping the row or removing the node may change
            // the model and bring control back here.
            cut = true;
            if (restart)
                bed.removeNode(bob);
            else
                downloads.ztopClick(shown->id);
        });
        ReportModel::Row *row = downloads.StartDownload(BobAddress, QStringLiteral("\\film.bin"),
                                                        QStringLiteral("film.bin"), nullptr, qint32(film.size()),
                                                        tempName, QStringLiteral("bob"), bobId);
        QVERIFY(row);
        QTRY_VERIFY(cut);
        QTRY_VERIFY(downloads.status(row) != Downloads::Downloading);
        // The partial file must hold something, or there would be nothing to go on from, and less
        // than the 50331648 bytes, or the cut would have come too late.
        const qint64 kept = QFileInfo(alice->settings().downloads_folder + tempName).size();
        QVERIFY(kept > 0 && kept < film.size());
        if (restart) {
            // Back on its profile, bob greets alice through her secure port
            // before he knows her again, with the key she pinned for him, and
            // the download goes on by itself.
            bob = bed.addNode(BobAddress, QStringLiteral("bob"));
            // The old node went with removeNode(), so bob points to a new one from here on. He
            // greets only after his control port is open.
            bob->goClick();
            QTRY_VERIFY(bob->listeners().isListening(Port::Control));
            bob->greeter().greet(AliceAddress);
        } else {
            QCOMPARE(downloads.status(row), Downloads::Stoped);
            downloads.ResumClick(row->id);
        }
        // The rest of a large file needs longer than the 5 seconds QTRY_COMPARE allows by default.
        QTRY_COMPARE_WITH_TIMEOUT(downloads.status(row), Downloads::Completed, 20000);
        QCOMPARE(fileBytes(alice->settings().downloads_folder + QStringLiteral("film.bin")), film);
        // A greeting from the new bob in plain text would have left this refusal in alice's log,
        // so its absence shows that he came back through TLS.
        QVERIFY(!logged(alice, QStringLiteral("A plain request")));
    }

    void aChangedKeyIsRefusedUntilTrusted()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        writeFile(bob->settings().shared_folder + QStringLiteral("film.bin"), QByteArray(50000, 'f'));
        QVERIFY(bed.meet({alice, bob}));
        const QString bobId = bob->settings().machine_id;
        const QString pinned = alice->secure().pinOf(bobId)->keyprint;

        // The way to bob now leads to someone else's TLS: alice tells it nothing.
        QTemporaryDir keys;
        Impostor mallory(keys.path());
        QVERIFY(mallory.listen(QHostAddress(MalloryAddress), portNumber(Port::Secure, bed.portOffset())));
        // Written straight into alice's record to turn the way to bob aside. His identifier stays
        // the same, and with it the pin that the key shown at this address is measured against.
        alice->users().FindUserNode(bobId)->rec.Address = MalloryAddress;
        ReportModel::Row *row = alice->downloads().StartDownload(MalloryAddress, QStringLiteral("\\film.bin"),
                                                                 QStringLiteral("film.bin"), nullptr, 50000,
                                                                 DownloadNames::tempName(50000, bobId, QStringLiteral("film.bin")),
                                                                 QStringLiteral("bob"), bobId);
        QVERIFY(row);
        // The exact final state is left open: what counts is that the attempt ends and the file
        // does not arrive.
        QTRY_VERIFY(alice->downloads().status(row) != Downloads::Connecting);
        QVERIFY(alice->downloads().status(row) != Downloads::Completed);
        QTRY_VERIFY(logged(alice, QStringLiteral("bob (%1) showed another key: %2 instead of the pinned %3")
                                      .arg(MalloryAddress, mallory.keyprint(), pinned)));
        QCOMPARE(alice->secure().standing(bobId), SecureChannel::Standing::KeyChanged);
        // Neither the preamble nor the request may have been sent, as even those would tell the
        // stranger who wants which file.
        QCOMPARE(mallory.received, QByteArray());

        // Trusted, the new key is pinned and spoken to.
        QVERIFY(alice->secure().trustNewKey(bobId));
        // Trusting replaces the pin with the key that was refused before, here mallory's.
        QCOMPARE(alice->secure().pinOf(bobId)->keyprint, mallory.keyprint());
        alice->downloads().RestartRow(row);
        // Only the start is compared, since the request may already follow the preamble. The
        // impostor never answers, so the download is not expected to finish.
        QTRY_VERIFY(mallory.received.startsWith(SecurePreamble::build(Port::Transfer, SecurePreamble::Level)));
    }

    // The other way round: someone in the middle asks bob for a file as
    // alice, from her address, through TLS with a key of its own.
    void aCallerShowingAnotherKeyGetsNoByteOfTheFileUntilTrusted()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        const QByteArray film = randomBytes(50000, 9);
        writeFile(bob->settings().shared_folder + QStringLiteral("film.bin"), film);
        QVERIFY(bed.meet({alice, bob}));
        const QString aliceId = alice->settings().machine_id;
        const QString pinned = bob->secure().pinOf(aliceId)->keyprint;
        QTemporaryDir keys;
        const CopyIdentity mallory = CopyIdentity::loadOrCreate(keys.path());
        QVERIFY(mallory.isValid());

        // Everything bob sends to one request, until he closes or the file has come.
        const auto ask = [&] {
            QSslSocket socket;
            QByteArray answer;
            if (!dialAsStranger(socket, mallory, AliceAddress, BobAddress, portNumber(Port::Secure, bed.portOffset())))
                return answer;
            // The request names alice by her identifier and comes from her address; the key shown
            // in TLS is the one thing that doesn't fit.
            socket.write(SecurePreamble::build(Port::Transfer, SecurePreamble::Level) + '<' + aliceId.toLatin1()
                         + "><DWL><F>\\film.bin</F><Z>0</Z>");
            // Called again and again by qWaitFor(), it gathers the bytes as they come. The wait is
            // over when the whole film is there or the connection is no longer up.
            const auto ended = [&] {
                answer += socket.readAll();
                return answer.contains(film) || socket.state() != QAbstractSocket::ConnectedState;
            };
            // Whatever it holds by the time is the answer.
            if (!QTest::qWaitFor(ended, 10000))
                qWarning("bob neither sent the file nor closed");
            // Takes along what arrived between the last poll and the end of the wait.
            return answer + socket.readAll();
        };

        // Compared as a whole, so a single byte of the file after GO_ON would fail the test.
        QCOMPARE(ask(), QByteArray("GO_ON"));
        QTRY_VERIFY(logged(bob, QStringLiteral("alice (%1) showed another key: %2 instead of the pinned %3")
                                    .arg(AliceAddress, mallory.keyprint(), pinned)));
        QCOMPARE(bob->secure().standing(aliceId), SecureChannel::Standing::KeyChanged);

        // Trusted, the same caller is served.
        QVERIFY(bob->secure().trustNewKey(aliceId));
        // The film is searched for within the answer because other bytes, such as GO_ON, come
        // before it.
        QVERIFY(ask().contains(film));
    }

    // Another key, shown from elsewhere or once in the middle, shuts the
    // real user out of nothing: back with his pinned key, bob is served
    // without anyone choosing "Trust new key".
    void anotherKeyShownOnceShutsNobodyOut()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        const QByteArray film = randomBytes(50000, 4);
        writeFile(bob->settings().shared_folder + QStringLiteral("film.bin"), film);
        writeFile(bob->settings().shared_folder + QStringLiteral("first.bin"), QByteArray(50000, 'f'));
        QVERIFY(bed.meet({alice, bob}));
        const QString bobId = bob->settings().machine_id;
        const QString pinned = alice->secure().pinOf(bobId)->keyprint;
        QTemporaryDir keys;
        // Not listening yet: the first stage uses only its keyprint and, through the same folder,
        // its key.
        Impostor mallory(keys.path());

        // From her own address, mallory greets as bob with her key: refused,
        // and nothing is offered for trust.
        {
            QSslSocket socket;
            QVERIFY(dialAsStranger(socket, CopyIdentity::loadOrCreate(keys.path()), MalloryAddress, AliceAddress,
                                   portNumber(Port::Secure, bed.portOffset())));
            // A complete greeting in bob's name with his real identifier, so that nothing but the
            // key and the address gives the caller away.
            socket.write(SecurePreamble::build(Port::Control, SecurePreamble::Level) + "<oRv><NIK>bob<1>44</1><2>hi</2><3>"
                         + bobId.toLatin1() + "</3><4>#</4>");
            QTRY_VERIFY(logged(alice, QStringLiteral("A connection from %1 named bob with another key: %2 instead of "
                                                     "the pinned %3. It was refused")
                                          .arg(MalloryAddress, mallory.keyprint(), pinned)));
        }
        // A caller from elsewhere can't put bob in doubt. In the test before this one the wrong
        // key came from the known user's own address, and there the standing did become
        // KeyChanged.
        QCOMPARE(alice->secure().standing(bobId), SecureChannel::Standing::Secure);

        // In the middle of the way to bob, she shows her key: nothing goes to her.
        QVERIFY(mallory.listen(QHostAddress(MalloryAddress), portNumber(Port::Secure, bed.portOffset())));
        alice->users().FindUserNode(bobId)->rec.Address = MalloryAddress;
        ReportModel::Row *first = alice->downloads().StartDownload(
            MalloryAddress, QStringLiteral("\\first.bin"), QStringLiteral("first.bin"), nullptr, 50000,
            DownloadNames::tempName(50000, bobId, QStringLiteral("first.bin")), QStringLiteral("bob"), bobId);
        QVERIFY(first);
        QTRY_COMPARE(alice->secure().standing(bobId), SecureChannel::Standing::KeyChanged);
        // As the standing may change before the row does, the row's end is awaited separately
        // before looking at what mallory received.
        QTRY_VERIFY(alice->downloads().status(first) != Downloads::Connecting);
        QCOMPARE(mallory.received, QByteArray());

        // The way leads to bob again: his pinned key is taken, and he is served.
        alice->users().FindUserNode(bobId)->rec.Address = BobAddress;
        // The greeting opens a new connection to bob, on which alice sees the pinned key again.
        // That alone sets the standing back to Secure, and the download below relies on it.
        alice->greeter().greet(BobAddress);
        QTRY_VERIFY(logged(alice, QStringLiteral("bob (%1) shows its pinned key again: %2").arg(BobAddress, pinned)));
        QCOMPARE(alice->secure().standing(bobId), SecureChannel::Standing::Secure);
        ReportModel::Row *row = alice->downloads().StartDownload(
            BobAddress, QStringLiteral("\\film.bin"), QStringLiteral("film.bin"), nullptr, film.size(),
            DownloadNames::tempName(film.size(), bobId, QStringLiteral("film.bin")), QStringLiteral("bob"), bobId);
        QVERIFY(row);
        QTRY_COMPARE_WITH_TIMEOUT(alice->downloads().status(row), Downloads::Completed, 20000);
        QCOMPARE(fileBytes(alice->settings().downloads_folder + QStringLiteral("film.bin")), film);
        // Checked once more at the end, so that neither the return to bob nor the second download
        // sent anything to mallory.
        QCOMPARE(mallory.received, QByteArray());
        // The pin itself was never touched: KeyChanged left the old key in place, which is why bob
        // could be recognised by it.
        QCOMPARE(alice->secure().pinOf(bobId)->keyprint, pinned);
    }

    // The answer column holds everything bob sends before he closes. It is empty where he closes
    // without a word; GO_ON on the transfer port is no consent, as no byte of the file may follow
    // it.
    void aPlainRequestNamingAPinnedUserIsRefusedOnEveryPort_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        // %ID% stands for alice's identifier.
        QTest::newRow("greeting") << int(Port::Control)
                                  << QByteArray("<oRv><NIK>alice<1>44</1><2>hi</2><3>%ID%</3><4>#</4>") << QByteArray();
        QTest::newRow("poll") << int(Port::Control) << QByteArray("<%ID%><TZO>") << QByteArray();
        QTest::newRow("search") << int(Port::Control) << QByteArray("<%ID%><FND><F>film</F>") << QByteArray();
        QTest::newRow("info card") << int(Port::Control) << QByteArray("<%ID%><INF>") << QByteArray();
        QTest::newRow("express message") << int(Port::Control) << QByteArray("<%ID%><MXP><n>alice</n><c>hi</c>")
                                         << QByteArray();
        QTest::newRow("listing") << int(Port::Listing) << QByteArray("<%ID%><XPL>\\</XPL>") << QByteArray("<DIS>");
        QTest::newRow("chat") << int(Port::Chat) << QByteArray("<ZAT><%ID%>") << QByteArray();
        QTest::newRow("download") << int(Port::Transfer) << QByteArray("<%ID%><DWL><F>\\film.bin</F><Z>0</Z>")
                                  << QByteArray("GO_ON");
        // Bob has taken alice into his NetWork.
        QTest::newRow("NetWork link opening") << int(Port::Link) << QByteArray("<HAYANA><%ID%>") << QByteArray();
        // Bob's board is open.
        QTest::newRow("board join") << int(Port::Board) << BoardText::joinRequest("alice", "%ID%")
                                    << QByteArray(BoardText::Refusal);
    }
    void aPlainRequestNamingAPinnedUserIsRefusedOnEveryPort()
    {
        QFETCH(int, port);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        writeFile(bob->settings().shared_folder + QStringLiteral("film.bin"), QByteArray(5000, 'f'));
        QVERIFY(bed.meet({alice, bob}));
        const QString aliceId = alice->settings().machine_id;
        // The invitation is put directly into bob's record, so that the link request is turned
        // down for being plain and not because alice was never invited.
        if (Port(port) == Port::Link) {
            RecordTree::Node *invited = bob->users().FindUserNode(aliceId);
            QVERIFY(invited);
            invited->rec.InvitedAddress = AliceAddress;
            bob->users().model().setImage(invited, Greeting::InvitationAccepted);
        } else if (Port(port) == Port::Board) {
            bob->board().start_board();
            // A connection made before the board's port is open would be turned away by the
            // system, and the request would never reach bob's check.
            QTRY_VERIFY(bob->listeners().isListening(Port::Board));
        }
        QSignalSpy messages(&bob->expressMessages(), &ExpressMessages::expressMessageArrived);

        // From alice's own address, in plain text, as alice.
        RawPeer impostor(AliceAddress);
        QVERIFY(impostor.connectTo(BobAddress, portNumber(Port(port), bed.portOffset())));
        // The identifier exists only once the node has been made, so it is filled in here and not
        // in the data rows.
        impostor.send(request.replace("%ID%", aliceId.toLatin1()));
        // An exact comparison: anything sent beyond the expected refusal fails the row.
        QCOMPARE(impostor.readUntilClosed(), answer);
        QTRY_VERIFY(logged(bob, QStringLiteral("A plain request from %1 naming alice was refused").arg(AliceAddress)));
        // This counts for the express message row, where an empty answer alone would not tell a
        // refusal from a message quietly taken.
        QCOMPARE(messages.size(), 0);
    }

    // A reversed delivery to port 722 in plain text, as the member whose
    // row waits for it, is refused like every other plain request.
    void aPlainDeliveryAsAPinnedMemberIsRefused()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(MemberAddress, QStringLiteral("bob"));
        writeFile(bob->settings().shared_folder + QStringLiteral("film.bin"), QByteArray(5000, 'f'));
        // Bob puts off every delivery asked ("<ZAX>"): the row waits for one.
        bob->settings().max_up = 0;
        QVERIFY(bed.linkUp(alice, bob));
        const QString bobId = bob->settings().machine_id;
        // Awaited and not just compared, because the key may be pinned a little after linkUp()
        // returns. The refusal below depends on it.
        QTRY_COMPARE(alice->secure().standing(bobId), SecureChannel::Standing::Secure);
        ReportModel::Row *row =
            alice->downloads().downloadUserFile(*alice->users().FindUserNode(bobId), QStringLiteral("\\film.bin"), 5000);
        QVERIFY(row);
        // The row must really be waiting for a delivery; otherwise the refusal could be put down
        // to there being nothing to deliver to.
        QTRY_COMPARE(alice->downloads().status(row), Downloads::Queued);

        RawPeer impostor(MemberAddress);
        QVERIFY(impostor.connectTo(AliceAddress, portNumber(Port::LinkTransfer, bed.portOffset())));
        impostor.send("<c>film.bin</c>");
        QCOMPARE(impostor.readUntilClosed(), QByteArray());
        QTRY_VERIFY(logged(alice, QStringLiteral("A plain request from %1 naming bob was refused").arg(MemberAddress)));
        // The refused delivery neither used up nor ended the row, so it still waits for the real
        // bob.
        QCOMPARE(alice->downloads().status(row), Downloads::Queued);
    }

    void requireExchangesNothingWithAPlainPeer()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        writeFile(bob->settings().shared_folder + QStringLiteral("notes.txt"), 5);
        // Both settings are made before the meeting, so it already takes place under them: bob
        // speaks only plain text and alice accepts none.
        alice->settings().encryption = QStringLiteral("require");
        bob->settings().encryption = QStringLiteral("off");
        QVERIFY(bed.meet({alice, bob}));
        // Shown, but nothing goes either way.
        RecordTree::Node *bobNode = alice->users().FindUserNode(bob->settings().machine_id);
        QVERIFY(bobNode);
        // Bob counts as Plain here and not as Secure, so what stops the exchange is alice's
        // setting and not a pinned key, as it was in the tests above.
        QCOMPARE(alice->secure().standing(bob->settings().machine_id), SecureChannel::Standing::Plain);
        alice->explorer().exploreAAClick(bobNode);
        QTRY_VERIFY(logged(alice, QStringLiteral("bob (%1) speaks only plain text: nothing is exchanged with it while "
                                                 "Encryption is \"require\"")
                                      .arg(BobAddress)));
        // Looked at only after the log line, when alice has already decided, so the empty list is
        // not merely one that hasn't been filled yet.
        QCOMPARE(alice->explorer().list().count(), 0);
        RecordTree::Node *aliceNode = bob->users().FindUserNode(alice->settings().machine_id);
        QVERIFY(aliceNode);
        // Now the other direction: bob asks in plain text, as his setting tells him to, and alice
        // has to turn him down.
        bob->explorer().exploreAAClick(aliceNode);
        // Its plain request is refused as a stranger's is: "<DIS>".
        QTRY_COMPARE(bob->explorer().statusText(), QStringLiteral("!"));
        // Nor does it join alice's board in plain text.
        alice->board().start_board();
        QTRY_VERIFY(alice->listeners().isListening(Port::Board));
        // Comes from bob's address with his real identifier, so the board refuses it for being
        // plain and not for a false name.
        RawPeer member(BobAddress);
        QVERIFY(member.connectTo(AliceAddress, portNumber(Port::Board, bed.portOffset())));
        member.send(BoardText::joinRequest("bob", bob->settings().machine_id.toLatin1()));
        QCOMPARE(member.readUntilClosed(), QByteArray(BoardText::Refusal));
    }

    void aBlockedSecurePortNeverFallsBackToPlainText()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        writeFile(bob->settings().shared_folder + QStringLiteral("film.bin"), QByteArray(50000, 'f'));
        QVERIFY(bed.meet({alice, bob}));
        const QString bobId = bob->settings().machine_id;
        // DROP gives the caller no answer, so the attempt hangs until it times out instead of
        // failing at once. Only the secure port at bob's address is hit: his plain ports stay
        // within reach, so a fallback would succeed and be captured.
        const QString rule = QStringLiteral("OUTPUT -p tcp -d %1 --dport %2 -j DROP")
                                 .arg(BobAddress)
                                 .arg(portNumber(Port::Secure, bed.portOffset()));
        // Added only after the meeting, since alice must already have bob's key pinned for the
        // question to arise.
        QCOMPARE(std::system(qPrintable(QStringLiteral("iptables -A ") + rule)), 0);

        LoopbackCapture capture;
        QVERIFY2(capture.start(), qPrintable(capture.errorString()));
        Explorer &explorer = alice->explorer();
        // Together with the download below, this tries two exchanges that have plain ports of
        // their own, Listing and Transfer.
        explorer.exploreAAClick(alice->users().FindUserNode(bobId));
        ReportModel::Row *row = alice->downloads().StartDownload(
            BobAddress, QStringLiteral("\\film.bin"), QStringLiteral("film.bin"), nullptr, 50000,
            DownloadNames::tempName(50000, bobId, QStringLiteral("film.bin")), QStringLiteral("bob"), bobId);
        QVERIFY(row);
        // Longer than the default, as the dropped connection has to run out of time before
        // anything is logged.
        QTRY_VERIFY_WITH_TIMEOUT(logged(alice, QStringLiteral("secure connection failed: bob (%1)").arg(BobAddress)),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(alice->downloads().status(row) != Downloads::Connecting, 10000);
        QVERIFY(alice->downloads().status(row) != Downloads::Completed);
        // Stopped before the rule is lifted, so nothing sent once the port is open again gets into
        // the capture.
        capture.stop();
        // iptables finds the rule to delete by its full description, so the text must be the same
        // one that was added.
        std::system(qPrintable(QStringLiteral("iptables -D ") + rule));
        // Not one byte went to a plain port of bob's.
        for (Port port : {Port::Control, Port::Listing, Port::Transfer})
            QCOMPARE(capture.tcpPayload(portNumber(port, bed.portOffset())), QByteArray());
    }
};

// The guiless main sets up a QCoreApplication, which provides the event loop that the waits above
// depend on and needs no display.
QTEST_GUILESS_MAIN(TestEncryption)
#include "tst_encryption.moc"
