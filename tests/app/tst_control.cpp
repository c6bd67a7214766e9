// The control interface driven the way curl drives it: real HTTP requests
// to 127.0.0.1, answered in JSON, acting on copies that meet on loopback.

#include "app/core/ControlListener.h"
#include "app/core/ControlServer.h"
#include "app/core/ControlToken.h"
#include "app/core/MachineId.h"
#include "app/core/PrivateFiles.h"
#include "app/core/SignInBrake.h"
#include "app/core/WebPassword.h"
#include "app/core/WebSessions.h"
#include "chat/core/ExpressMessages.h"
#include "net/core/CopyIdentity.h"
#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PollCycle.h"
#include "net/core/Ports.h"
#include "net/core/SecureChannel.h"
#include "net/core/UsersTree.h"
#include "share/core/Search.h"
#include "testbed/ControlClient.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"
#include "testbed/WebClient.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/RateLimiter.h"
#include "transfer/core/UploadService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2"); // public
const QString BobAddress = QStringLiteral("127.0.1.3");   // public
const QString CarolAddress = QStringLiteral("127.0.0.2"); // private
const QString EveAddress = QStringLiteral("127.0.1.6");   // a raw uploader
// Eve is not a copy of the program but a socket played by hand. stopResumeAndCancelChangeTheRow()
// enters this identifier into alice's tree and uses it again to work out the name of the partial
// file.
const QString EveId = QStringLiteral("3F0000E7E0");
const QString DaveAddress = QStringLiteral("127.0.1.4"); // met last, under a key alice does not hold for it
// The key alice holds for dave from an earlier meeting; dave has another now.
const QString StaleKeyprint = QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG-HHHH-IIII-JJJJ-KKKK-LLLL-MMMM");
// Characters that JSON must escape, in a nickname that a peer chose.
const QString BobNick = QStringLiteral("bob \"<b>\" \\ \u00e9");

// A copy's control server with its token as the file gives it.
struct Control {
    // Held by pointer, so a Control can call the server from its const operator without owning it
    // by value.
    std::unique_ptr<ControlServer> server;
    QByteArray token;

    explicit Control(Node *node)
        : server(std::make_unique<ControlServer>(*node, 0))
    {
        // listen() has to come before the token is read, since the file is read only once here.
        // Port 0 lets the system pick a free port, which serverPort() then tells, so several
        // servers can run beside each other.
        const QString error = server->listen();
        // On an error this returns from the constructor only. The failure is recorded, but the
        // test that made the Control goes on with an empty token.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        token = fileBytes(server->tokenPath()).trimmed();
    }

    // Sends one request with the bearer token and returns the answer. An empty object is sent as
    // no body at all, so this operator cannot be used to send "{}"; commands without parameters
    // simply leave the argument out.
    Answer operator()(const QByteArray &method, const QString &path, const QJsonObject &body = {}) const
    {
        const QByteArray text = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson();
        return call(server->serverPort(), method, path, text, "Bearer " + token);
    }
};

// Asks the server anew on every call, so it can stand inside a QTRY_ macro and follow a running
// transfer. A name that is not listed gives an empty object. For a file of a folder download the
// name is its relative path, such as Photos/a.jpg.
QJsonObject downloadRow(const Control &control, const QString &name)
{
    return findByKey(control("GET", QStringLiteral("/downloads")).body.value(QStringLiteral("downloads")).toArray(),
                     QStringLiteral("name"), name);
}

// Gives a row that is no longer listed a text of its own, so that a test can wait for its removal
// in the same way as for a status. Without it an absent row and a row with an empty status would
// look alike.
QString downloadStatus(const Control &control, const QString &name)
{
    const QJsonObject row = downloadRow(control, name);
    return row.isEmpty() ? QStringLiteral("(gone)") : row.value(QStringLiteral("status")).toString();
}

// A folder download as GET /downloads shows it, by its id.
QJsonObject folderDownload(const Control &control, const QJsonValue &id)
{
    // Folder downloads are listed under "folders", apart from the file rows under "downloads", and
    // have ids of their own.
    const QJsonArray walks = control("GET", QStringLiteral("/downloads")).body.value(QStringLiteral("folders")).toArray();
    for (const QJsonValue &walk : walks)
        if (walk.toObject().value(QStringLiteral("id")) == id)
            return walk.toObject();
    // An unknown id gives an empty object, whose fields read as empty or 0, so a waiting
    // comparison just tries again.
    return {};
}

// A signed-in browser: its cookie and the CSRF token the page holds.
struct Browser {
    // Holds name and value as one text, "orvane_session=" and then the digits, ready to be sent
    // back as the Cookie header.
    QByteArray cookie;
    QByteArray csrf;

    // With withCsrf false the list is what a browser sends by itself. That is enough for reading,
    // while a request that changes something needs the second header too.
    QList<QPair<QByteArray, QByteArray>> headers(bool withCsrf = true) const
    {
        QList<QPair<QByteArray, QByteArray>> list{{"Cookie", cookie}};
        if (withCsrf)
            list.append({"X-CSRF-Token", csrf});
        return list;
    }
};

// Posts the secret, which may be the token or the web password, as JSON. The connection is made
// from the address in `from`; since wrong sign-ins are counted per address, a test that fails on
// purpose uses one of its own and leaves the default address free of delays.
WebAnswer signIn(quint16 port, const QByteArray &secret, bool secure = false,
                 const QHostAddress &from = QHostAddress::LocalHost)
{
    return webCall(port, "POST", "/session", QJsonDocument(QJsonObject{{"secret", QString::fromUtf8(secret)}}).toJson(),
                   {}, secure, from);
}

// Takes the two halves of a session from where a page gets them: the cookie from the header, the
// CSRF token from the JSON body. A body without "csrf" gives an empty token.
Browser browserOf(const WebAnswer &signedIn)
{
    return {signedIn.cookie(),
            QJsonDocument::fromJson(signedIn.body).object().value(QStringLiteral("csrf")).toString().toLatin1()};
}

// Encodes the length that goes ahead of the file bytes in a transfer: four bytes, lowest first.
// 8000 is 0x1F40 and becomes 40 1F 00 00.
QByteArray countOf(qint32 count)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(count, bytes.data());
    return bytes;
}

} // namespace

// QtTest runs the slots in the order they are declared, and they share the copies, so the order
// matters. refusedRequestsDoNothing() expects an empty download list and must come before the
// first download. stateAndUsersTree() counts three users and must come before dave is added.
// favouritesPrivateFolderAndSettings() reads the listing of bob's shared folder that
// searchThenDownloadByIdentifierAndPath() asked for. A slot that changes a setting or a delay
// which later ones depend on puts it back before it ends.
class TestControl : public QObject
{
    Q_OBJECT
    // Timings long enough that a transfer held by the test waits for it.
    TestBed m_bed{0.05};
    // The nodes come from the bed, which makes them in initTestCase(); the test keeps plain
    // pointers and does not delete them.
    Node *m_alice = nullptr;
    Node *m_bob = nullptr;
    Node *m_carol = nullptr;
    // Declared after m_bed and so destroyed before it, because the server was given one of the
    // bed's nodes.
    std::unique_ptr<Control> m_control;

    QString bobId() const { return m_bob->settings().machine_id; }
    // Has to name the same folder the bed gives a node at this address. initTestCase() writes into
    // it before the node exists, and limitsAreShownAndSet() reads the ini file there.
    QString profileOf(const QString &address) const
    {
        return QDir(m_bed.root()).filePath(QStringLiteral("copy-") + address);
    }
    // The identifier follows from the profile folder alone, so it can be worked out before dave is
    // created. Alice's file needs it that early.
    QString daveId() const { return MachineId::make_machine_id(profileOf(DaveAddress)); }

private Q_SLOTS:
    void initTestCase()
    {
        // The stale key has to be in alice's known_peers before addNode() creates her, so that she
        // starts out already holding it. When dave turns up later with his real key, she then sees
        // a changed key instead of a first meeting.
        const QString aliceProfile = profileOf(AliceAddress);
        QVERIFY(PrivateFiles::makeFolder(aliceProfile));
        writeFile(aliceProfile + QStringLiteral("/known_peers"),
                  (daveId() + QLatin1Char(' ') + StaleKeyprint + QStringLiteral(" 2024-01-02T03:04:05Z\n")).toLatin1());
        m_alice = m_bed.addNode(AliceAddress, QStringLiteral("alice"));
        m_bob = m_bed.addNode(BobAddress, BobNick);
        m_carol = m_bed.addNode(CarolAddress, QStringLiteral("carol"));
        // Only these three meet here. Dave and erin are added by the tests that need them, so the
        // counts before that stay at three.
        QVERIFY(m_bed.meet({m_alice, m_bob, m_carol}));
        // A greeting from the private copy shows it as one that reaches us.
        m_carol->greeter().greet(AliceAddress);
        // The greeting travels over the network, so the tree changes some time after greet()
        // returns. Waiting here lets stateAndUsersTree() compare carol's status without waiting
        // itself.
        QTRY_COMPARE(m_alice->users().FindUserNode(m_carol->settings().machine_id)->image, int(Greeting::ReachesUs));
        m_control = std::make_unique<Control>(m_alice);
        // The token is written in hexadecimal, two digits for each random byte. The exact size
        // also shows that trimming left nothing else behind.
        QCOMPARE(m_control->token.size(), 2 * ControlToken::RandomBytes);
    }

    // The token gives full control of the copy, so its file must be readable by the owner and must
    // carry no permission for group or others.
    void tokenFileIsTheOwnersOnly()
    {
        const QFileInfo file(m_control->server->tokenPath());
        // Comparing absolute paths keeps a trailing slash or a relative part in the profile
        // setting from making equal folders look different.
        QCOMPARE(file.absolutePath(), QDir(m_alice->config().profileDir).absolutePath());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QVERIFY(file.permissions() & QFile::ReadOwner);
        QCOMPARE(file.permissions() & others, QFile::Permissions());

        // A second server on the taken port says so and leaves the running one's token alone.
        ControlServer second(*m_alice, m_control->server->serverPort());
        // The message must name the port, so the user learns which one is taken. The token is
        // compared after this call because a server that wrote its token before it had the port
        // would lock out the scripts of the running one.
        const QString error = second.listen();
        QVERIFY(error.contains(QString::number(m_control->server->serverPort())));
        QCOMPARE(fileBytes(file.filePath()).trimmed(), m_control->token);
        QCOMPARE((*m_control)("GET", QStringLiteral("/state")).status, 200);
    }

    // Each row gives a request and the status that refuses it. $BOB stands for bob's identifier
    // and is replaced in both path and body by the test function. The token column holds a word,
    // not a token, and the function builds the header from it.
    void refusedRequestsDoNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token"); // none, wrong, bare, short or good
        QTest::addColumn<int>("status");
        const QByteArray message = R"({"text": "not to be sent"})";
        const QByteArray search = R"({"keywords": "refused"})";
        const QByteArray download = R"({"user": "$BOB", "path": "refused.bin", "size": 10})";
        QTest::newRow("no token") << QByteArray("POST") << "/users/$BOB/messages" << message << "none" << 401;
        QTest::newRow("wrong token") << QByteArray("POST") << "/users/$BOB/messages" << message << "wrong" << 401;
        QTest::newRow("token without Bearer") << QByteArray("POST") << "/search" << search << "bare" << 401;
        QTest::newRow("token cut short") << QByteArray("POST") << "/downloads" << download << "short" << 401;
        // Expects 401 and not 404: the token is looked at before the path, so a stranger cannot
        // find out which paths exist.
        QTest::newRow("no token, unknown path") << QByteArray("GET") << "/secret" << QByteArray() << "none" << 401;
        QTest::newRow("malformed JSON") << QByteArray("POST") << "/users/$BOB/messages" << QByteArray(R"({"text": )")
                                        << "good" << 400;
        QTest::newRow("array for object") << QByteArray("POST") << "/search" << QByteArray(R"(["refused"])") << "good"
                                          << 400;
        QTest::newRow("text missing") << QByteArray("POST") << "/users/$BOB/messages" << QByteArray(R"({"txt": "x"})")
                                      << "good" << 400;
        // Two characters are too few, while the three of "ctl" are accepted in
        // searchThenDownloadByIdentifierAndPath().
        QTest::newRow("keywords too short") << QByteArray("POST") << "/search" << QByteArray(R"({"keywords": "re"})")
                                            << "good" << 400;
        QTest::newRow("size not a number") << QByteArray("POST") << "/downloads"
                                           << QByteArray(R"({"user": "$BOB", "path": "refused.bin", "size": "ten"})")
                                           << "good" << 400;
        // The size may be left out only if a search result gives it. Nothing has found
        // refused.bin, so the request cannot be completed.
        QTest::newRow("size unknown") << QByteArray("POST") << "/downloads"
                                      << QByteArray(R"({"user": "$BOB", "path": "refused.bin"})") << "good" << 400;
        QTest::newRow("unknown user") << QByteArray("POST") << "/users/3F00000000/messages" << message << "good"
                                      << 404;
        QTest::newRow("download of unknown user") << QByteArray("POST") << "/downloads"
                                                  << QByteArray(R"({"user": "3F00000000", "path": "a.bin", "size": 1})")
                                                  << "good" << 404;
        QTest::newRow("unknown download row") << QByteArray("POST") << "/downloads/99999/stop" << QByteArray() << "good"
                                              << 404;
        // The request is well formed and bob exists, but he is public. That is a conflict with his
        // state, hence 409 and neither 400 nor 404.
        QTest::newRow("public user into the NetWork") << QByteArray("POST") << "/users/$BOB/network" << QByteArray()
                                                      << "good" << 409;
        QTest::newRow("wrong method") << QByteArray("DELETE") << "/search" << QByteArray() << "good" << 405;
        QTest::newRow("trust without token") << QByteArray("POST") << "/users/$BOB/trust" << QByteArray() << "none"
                                             << 401;
        // Bob's key is the one alice pinned, so there is no new key to trust.
        QTest::newRow("trust of a key that did not change") << QByteArray("POST") << "/users/$BOB/trust"
                                                            << QByteArray() << "good" << 409;
        QTest::newRow("trust by GET") << QByteArray("GET") << "/users/$BOB/trust" << QByteArray() << "good" << 405;
        QTest::newRow("unknown upload row") << QByteArray("POST") << "/uploads/99999/cancel" << QByteArray() << "good"
                                            << 404;
        QTest::newRow("Start by GET") << QByteArray("GET") << "/start" << QByteArray() << "good" << 405;
        QTest::newRow("favourite by GET") << QByteArray("GET") << "/users/$BOB/favorite" << QByteArray() << "good"
                                          << 405;
        QTest::newRow("settings without token") << QByteArray("POST") << "/settings"
                                                << QByteArray(R"({"nickname": "intruder"})") << "none" << 401;
        // A limit the file could not hold refuses the others given with it.
        QTest::newRow("a limit below zero") << QByteArray("POST") << "/limits"
                                            << QByteArray(R"({"downloadLimit": 100, "uploadLimit": -1})") << "good"
                                            << 400;
        QTest::newRow("a limit not whole") << QByteArray("POST") << "/limits"
                                           << QByteArray(R"({"downloadsAtOnce": 2.5})") << "good" << 400;
        QTest::newRow("a limit as text") << QByteArray("POST") << "/limits"
                                         << QByteArray(R"({"uploadLimit": "512"})") << "good" << 400;
        // "rate" is not the name of a limit. A request that would change nothing is refused, so a
        // misspelt name is noticed.
        QTest::newRow("no limit named") << QByteArray("POST") << "/limits" << QByteArray(R"({"rate": 5})") << "good"
                                        << 400;
        QTest::newRow("limits by GET") << QByteArray("GET") << "/limits" << QByteArray() << "good" << 405;
    }
    // Sends the row's request and then checks everything that any of the rows could have changed:
    // bob's place in the tree, alice's name and favourites, the pinned key, the downloads, the
    // search and the limits. Checking all of it after every row also catches a refusal that had a
    // side effect elsewhere.
    void refusedRequestsDoNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(int, status);
        const Control &control = *m_control;
        // Starts from the valid header, which rows with "good" use unchanged. "wrong" takes a
        // newly made token of the same form, so only its value can give it away; "short" loses its
        // last digit, so a comparison of the beginning alone would accept it.
        QByteArray authorization = "Bearer " + control.token;
        if (token == QLatin1String("none"))
            authorization.clear();
        else if (token == QLatin1String("wrong"))
            authorization = "Bearer " + ControlToken::make();
        else if (token == QLatin1String("bare"))
            authorization = control.token;
        else if (token == QLatin1String("short"))
            authorization.chop(1);
        // The spy is set up before the request, so a message that got through in spite of the
        // refusal would be counted.
        QSignalSpy arrived(&m_bob->expressMessages(), &ExpressMessages::expressMessageArrived);
        // Remembered because a request to join the NetWork changes the picture of the user, as the
        // later invitation test shows with "invitation-pending".
        const int bobStatus = m_alice->users().FindUserNode(bobId())->image;

        const Answer answer = call(control.server->serverPort(), method, QString(path).replace("$BOB", bobId()),
                                   body.replace("$BOB", bobId().toLatin1()), authorization);
        QCOMPARE(answer.status, status);
        // Every refusal must explain itself in JSON, so a script can show the reason whatever the
        // status is.
        QVERIFY(!answer.body.value(QStringLiteral("error")).toString().isEmpty());

        QCOMPARE(m_alice->users().FindUserNode(bobId())->image, bobStatus);
        QCOMPARE(m_alice->settings().nick_name, QStringLiteral("alice"));
        QVERIFY(!m_alice->settings().isFavourite(bobId()));
        // The pin must still be bob's real key; the trust rows would show here if they had
        // replaced it.
        QCOMPARE(m_alice->secure().pinOf(bobId())->keyprint, m_bob->secure().keyprint());
        QCOMPARE(m_alice->downloads().list().count(), 0);
        QVERIFY(!m_alice->search().keywords().contains(QStringLiteral("refused")));
        // 0, 0 and 4 are the values alice starts with. The row with a good downloadLimit of 100
        // beside a bad uploadLimit must leave the first at 0 as well.
        QCOMPARE(m_alice->settings().download_limit, 0);
        QCOMPARE(m_alice->settings().upload_limit, 0);
        QCOMPARE(m_alice->settings().downloads_at_once, 4);
        // A message sent after the refused one is the only one to arrive.
        QCOMPARE(control("POST", QStringLiteral("/users/%1/messages").arg(bobId()), {{"text", "after"}}).status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 5000);
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(1).toString(), QStringLiteral("after"));
    }

    void oversizedRequestIsCutUnanswered()
    {
        // The HTTP layer would gather the whole body before the token is looked at.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_control->server->serverPort());
        QVERIFY(socket.waitForConnected(5000));
        // One byte over the limit, the smallest body that has to be cut. The request carries no
        // token either, so an answer of 401 would show that the body had been taken in before the
        // decision.
        const QByteArray body(ControlListener::MaxRequestBytes + 1, 'x');
        socket.write("POST /search HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n" + body);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
        // The connection ends without any HTTP status. The request after it shows that only this
        // connection was given up and not the server.
        QVERIFY(!socket.readAll().startsWith("HTTP/"));
        QCOMPARE((*m_control)("GET", QStringLiteral("/state")).status, 200);
    }

    // A local stranger fills every place: connections that send nothing, that
    // stop halfway through a head, or that stay open after their answer. The
    // owner is served at once, and every one of them is closed in time.
    void idleConnectionsNeitherStayNorLockTheOwnerOut()
    {
        // The sockets are kept in a vector so that they stay open; a socket destroyed at the end
        // of the loop body would free its place at once.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < ControlListener::MaxConnections; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, m_control->server->serverPort());
            QVERIFY(socket->waitForConnected(5000));
            // Out of every four sockets, two send nothing, one stops before the blank line that
            // ends the head, and one sends a whole request without a token and then stays open
            // after its answer.
            if (i % 4 == 1)
                socket->write("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            else if (i % 4 == 2)
                socket->write("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            // write() only queues the bytes. They have to be on their way before the next socket
            // is made, since no event loop runs here to send them. The sockets that wrote nothing
            // are skipped, because waiting would fail for them.
            if (socket->bytesToWrite() > 0)
                QVERIFY(socket->waitForBytesWritten(5000));
            idle.push_back(std::move(socket));
        }
        // This is one connection more than MaxConnections, opened while the others are held, so
        // the server has to make room for it and not turn it away.
        QCOMPARE((*m_control)("GET", QStringLiteral("/state")).status, 200);
        const auto allClosed = [&idle] {
            return std::all_of(idle.begin(), idle.end(), [](const auto &socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        };
        // The waiting macro runs the event loop, without which the client sockets would not notice
        // that the other end has closed.
        QTRY_VERIFY_WITH_TIMEOUT(allClosed(), 10000);
        QCOMPARE((*m_control)("GET", QStringLiteral("/state")).status, 200);
    }

    // What a browser meets before and after signing in, and what every
    // answer carries whatever it is.
    void webPageNeedsASessionAndEveryAnswerForbidsOtherOrigins()
    {
        // Walks through the page in the order a browser does: first without a session, then with
        // one. The answers collected on the way are checked together at the end for the headers
        // they must share.
        const quint16 port = m_control->server->serverPort();
        const WebAnswer signInPage = webCall(port, "GET", "/");
        QCOMPARE(signInPage.status, 200);
        QCOMPARE(signInPage.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        // Without a session "/" gives the sign-in page, which loads its own script and not that of
        // the application. Its script and style sheet therefore have to be served without a
        // session as well.
        QVERIFY(signInPage.body.contains("/web/signin.js"));
        QVERIFY(!signInPage.body.contains("/web/app.js"));
        QCOMPARE(webCall(port, "GET", "/web/signin.js").status, 200);
        QCOMPARE(webCall(port, "GET", "/web/style.css").header("Content-Type"), QByteArray("text/css; charset=utf-8"));
        // The page's own script and every endpoint need a session.
        QCOMPARE(webCall(port, "GET", "/web/app.js").status, 401);
        QCOMPARE(webCall(port, "GET", "/state").status, 401);
        QCOMPARE(webCall(port, "GET", "/events").status, 401);
        QCOMPARE(webCall(port, "GET", "/session").status, 401);
        QCOMPARE(signIn(port, "not the token").status, 401);

        const WebAnswer signedIn = signIn(port, m_control->token);
        QCOMPARE(signedIn.status, 200);
        const Browser browser = browserOf(signedIn);
        // Two hexadecimal digits stand for each random byte. The cookie has the same number of
        // digits after its name.
        QCOMPARE(browser.csrf.size(), 2 * WebSessions::RandomBytes);
        QVERIFY(browser.cookie.startsWith("orvane_session="));
        QCOMPARE(browser.cookie.size(), qsizetype(strlen("orvane_session=")) + 2 * WebSessions::RandomBytes);
        // The header is split at semicolons, which leaves a space in front of the later parts;
        // hasFlag() trims it before comparing.
        const QList<QByteArray> flags = signedIn.header("Set-Cookie").split(';');
        const auto hasFlag = [&flags](const QByteArray &flag) {
            return std::any_of(flags.begin(), flags.end(), [&](const QByteArray &f) { return f.trimmed() == flag; });
        };
        QVERIFY(hasFlag("HttpOnly"));
        QVERIFY(hasFlag("SameSite=Strict"));
        QVERIFY(hasFlag("Path=/"));
        // 43200 seconds are 12 hours.
        QVERIFY(hasFlag("Max-Age=43200"));
        QVERIFY(!hasFlag("Secure")); // plain HTTP on loopback
        // The 15 characters of "orvane_session=" are cut off, so the two secrets themselves are
        // compared. If they were equal, one would give away the other.
        QVERIFY(browser.csrf != browser.cookie.mid(15));

        // The same path now gives the application page; only the cookie makes the difference.
        // Reading needs no CSRF token, so it is left out in these requests.
        const WebAnswer pageItself = webCall(port, "GET", "/", {}, browser.headers(false));
        QVERIFY(pageItself.body.contains("/web/app.js"));
        QCOMPARE(webCall(port, "GET", "/web/app.js", {}, browser.headers(false)).header("Content-Type"),
                 QByteArray("text/javascript; charset=utf-8"));
        QCOMPARE(webCall(port, "GET", "/session", {}, browser.headers(false)).status, 200);
        QCOMPARE(webCall(port, "GET", "/state", {}, browser.headers(false)).status, 200);

        // Every kind of answer: a file, JSON, a refusal, an unknown path.
        for (const WebAnswer &answer : {signInPage, pageItself, signedIn, webCall(port, "GET", "/state"),
                                        webCall(port, "GET", "/nowhere", {}, browser.headers(false)),
                                        webCall(port, "GET", "/users", {}, {{"Authorization", "Bearer " + m_control->token}})}) {
            // The policy lets the page load scripts and styles only from its own server and
            // forbids other sites to frame it. The whole text is compared, so a change of the
            // policy has to be made here too.
            QCOMPARE(answer.header("Content-Security-Policy"),
                     QByteArray("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"));
            QCOMPARE(answer.header("X-Content-Type-Options"), QByteArray("nosniff"));
        }
    }

    // The cookie alone changes nothing: a page of another site can make the
    // browser send it, never the CSRF token.
    void changesNeedTheCsrfToken_data()
    {
        QTest::addColumn<QByteArray>("csrf"); // "good", "none", "wrong" or "other session's"
        QTest::addColumn<int>("status");
        QTest::newRow("with the session's token") << QByteArray("good") << 202;
        QTest::newRow("without it") << QByteArray("none") << 403;
        QTest::newRow("a wrong one") << QByteArray("wrong") << 403;
        QTest::newRow("another session's") << QByteArray("other") << 403;
    }
    void changesNeedTheCsrfToken()
    {
        QFETCH(QByteArray, csrf);
        QFETCH(int, status);
        // Every row signs in anew and so has a session of its own; the rows do not depend on each
        // other.
        const quint16 port = m_control->server->serverPort();
        const Browser browser = browserOf(signIn(port, m_control->token));
        // Starts from the cookie alone, which is the "none" case. The other cases add their header
        // to it.
        QList<QPair<QByteArray, QByteArray>> headers = browser.headers(false);
        if (csrf == "good")
            headers.append({"X-CSRF-Token", browser.csrf});
        else if (csrf == "wrong")
            headers.append({"X-CSRF-Token", WebSessions::randomHex(WebSessions::RandomBytes)});
        else if (csrf == "other")
            headers.append({"X-CSRF-Token", browserOf(signIn(port, m_control->token)).csrf});
        QSignalSpy arrived(&m_bob->expressMessages(), &ExpressMessages::expressMessageArrived);
        const WebAnswer answer = webCall(port, "POST", QStringLiteral("/users/%1/messages").arg(bobId()).toLatin1(),
                                         R"({"text": "from the page"})", headers);
        QCOMPARE(answer.status, status);
        // In the accepted case the message has to arrive, and the test is done. The refused cases
        // go on below to show that nothing was sent.
        if (status == 202) {
            QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 5000);
            return;
        }
        // Proof that nothing went: a message sent after it is the only one.
        QCOMPARE((*m_control)("POST", QStringLiteral("/users/%1/messages").arg(bobId()), {{"text", "after"}}).status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 5000);
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(1).toString(), QStringLiteral("after"));
    }

    // Ends a session in three ways, by signing out, by a lifetime that is already over, and by one
    // that runs out while a stream is open. After each the server must refuse the cookie.
    void signingOutAndExpiryEndTheSession()
    {
        const quint16 port = m_control->server->serverPort();
        const Browser browser = browserOf(signIn(port, m_control->token));
        // Signing out is a change as well, so without the CSRF token it is refused. The session
        // survives this, which the next request depends on.
        QCOMPARE(webCall(port, "DELETE", "/session", {}, browser.headers(false)).status, 403);
        const WebAnswer out = webCall(port, "DELETE", "/session", {}, browser.headers());
        QCOMPARE(out.status, 200);
        // Max-Age=0 tells the browser to drop its cookie. The request after it still sends the old
        // one and must get 401, so the session has ended in the server too and not just in the
        // browser.
        QVERIFY(out.header("Set-Cookie").contains("Max-Age=0"));
        QCOMPARE(webCall(port, "GET", "/state", {}, browser.headers()).status, 401);
        QVERIFY(!webCall(port, "GET", "/", {}, browser.headers()).body.contains("app.js"));

        // With a lifetime of 0 the session is over as soon as it is made. The sign-in itself still
        // answers with a cookie, but its first use is refused.
        m_control->server->setSessionLifetime(std::chrono::milliseconds(0));
        const Browser expired = browserOf(signIn(port, m_control->token));
        QCOMPARE(webCall(port, "GET", "/state", {}, expired.headers()).status, 401);

        // A stream lasts no longer than its session.
        constexpr int Lifetime = 1500;
        m_control->server->setSessionLifetime(std::chrono::milliseconds(Lifetime));
        const Browser brief = browserOf(signIn(port, m_control->token));
        const std::unique_ptr<QTcpSocket> stream = webConnection(port);
        stream->write(webRequest("GET", "/events", {}, brief.headers(false)));
        // Reading the head first makes sure that the stream was accepted while the session was
        // valid; otherwise a refused stream would also end as closed and prove nothing.
        QCOMPARE(readAnswer(*stream, 5000).status, 200);
        // Waits 1500 + 200 milliseconds, so the session is certainly over before the log line is
        // written. That line would be sent as an event if the stream still counted as signed in.
        QTest::qWait(Lifetime + 200);
        m_alice->log().log_line(QStringLiteral("after the session"), LogColour::White, false);
        QTRY_COMPARE_WITH_TIMEOUT(stream->state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(!stream->readAll().contains("after the session"));
        // Put back because later tests need sessions that last. eventStreamTellsWhatChanged()
        // alone stays quiet for longer than HeaderDeadline and would lose its stream.
        m_control->server->setSessionLifetime(WebSessions::DefaultLifetime);
    }

    // Guessing is slowed per address: after the free failures, even the
    // right token waits; another address is not held up.
    void wrongSignInsSlowDownThatAddress()
    {
        // Covers the brake twice: first through the server, with real connections from different
        // loopback addresses, then as an object on its own, where many failures can be counted
        // without any requests.
        const quint16 port = m_control->server->serverPort();
        // A minute is far longer than this test takes, so the delay cannot run out between two
        // requests on a slow machine.
        m_control->server->setFirstSignInDelay(std::chrono::minutes(1));
        const QHostAddress guesser(QStringLiteral("127.0.0.7"));
        // One failure more than the free ones. Each is still answered with 401; the last of them
        // starts the delay, and the next attempt meets it.
        for (int i = 0; i < SignInBrake::FreeFailures + 1; ++i)
            QCOMPARE(signIn(port, "guess" + QByteArray::number(i), false, guesser).status, 401);
        // Even the right secret gets 429 while the delay runs. If it were let through, a guesser
        // would lose nothing by carrying on.
        const WebAnswer held = signIn(port, m_control->token, false, guesser);
        QCOMPARE(held.status, 429);
        QVERIFY(held.header("Set-Cookie").isEmpty());
        // Retry-After counts in seconds. The delay is 60, and asking for more than 50 allows ten
        // seconds to have passed since the last failure.
        QVERIFY(held.header("Retry-After").toInt() > 50);
        QCOMPARE(signIn(port, m_control->token, false, QHostAddress(QStringLiteral("127.0.0.8"))).status, 200);
        // The bearer token of scripts is not a sign-in, and is not held up.
        QCOMPARE(webCall(port, "GET", "/state", {}, {{"Authorization", "Bearer " + m_control->token}}, false, guesser)
                     .status,
                 200);
        // Back to the usual delay, since the server is shared with the tests that follow.
        m_control->server->setFirstSignInDelay(SignInBrake::FirstDelay);

        // The policy: doubling from the first delay, memory bounded.
        SignInBrake brake(std::chrono::minutes(1));
        const QHostAddress a(QStringLiteral("10.1.2.3"));
        // The wait is asked before each failure is recorded, so the loop shows that it stays 0
        // through all the free failures, and the line after it that the last free one adds nothing
        // either.
        for (int i = 0; i < SignInBrake::FreeFailures; ++i) {
            QCOMPARE(brake.waitFor(a).count(), 0);
            brake.failed(a);
        }
        QCOMPARE(brake.waitFor(a).count(), 0);
        brake.failed(a);
        // The first failure beyond the free ones costs the first delay, at most 60 seconds. The
        // next one doubles it to 120, which is checked as more than 110 because a little time has
        // gone by.
        QVERIFY(brake.waitFor(a) > std::chrono::seconds(50) && brake.waitFor(a) <= std::chrono::minutes(1));
        brake.failed(a);
        QVERIFY(brake.waitFor(a) > std::chrono::seconds(110));
        // One machine's IPv6 addresses count together.
        const QHostAddress v6(QStringLiteral("2001:db8::1"));
        // Runs FreeFailures + 1 times, just enough for a delay to start.
        for (int i = 0; i <= SignInBrake::FreeFailures; ++i)
            brake.failed(v6);
        // This address differs from 2001:db8::1 only in its last 16 bits and shares the count.
        // 2001:db8:1::1 differs in the third group, counts as another network and is not held up.
        QVERIFY(brake.waitFor(QHostAddress(QStringLiteral("2001:db8::ffff"))).count() > 0);
        QCOMPARE(brake.waitFor(QHostAddress(QStringLiteral("2001:db8:1::1"))).count(), 0);
        for (quint32 i = 0; i < 3 * SignInBrake::MaxAddresses; ++i)
            brake.failed(QHostAddress(0x0b000000 + i));
        QCOMPARE(brake.remembered(), SignInBrake::MaxAddresses);
        brake.succeeded(a);
        QCOMPARE(brake.waitFor(a).count(), 0);
    }

    void webPasswordSignsInAndOnlyItsHashIsKept()
    {
        const quint16 port = m_control->server->serverPort();
        // The accented letter shows that the password goes through JSON and hashing as UTF-8
        // without loss.
        const QString password = QStringLiteral("correct horse \u00e9");
        QString error;
        QVERIFY2(WebPassword::store(m_control->server->passwordPath(), password, &error), qPrintable(error));
        const QFileInfo file(m_control->server->passwordPath());
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const QByteArray kept = fileBytes(file.filePath());
        // The file must not contain the password as it was typed. The name at the start of the
        // line tells how the hash was made.
        QVERIFY(!kept.contains(password.toUtf8()));
        QVERIFY(kept.startsWith("pbkdf2-sha256$"));
        // The same password again gets another salt.
        QVERIFY(WebPassword::hashLine(password) != WebPassword::hashLine(password));

        // An address used by no other sign-in, so the two refusals below do not add up with
        // failures of other tests.
        const QHostAddress from(QStringLiteral("127.0.0.9"));
        QCOMPARE(signIn(port, password.toUtf8(), false, from).status, 200);
        // Differs from the password only in the accent of the last letter, so a comparison that
        // reduced letters to plain ASCII would let it in.
        QCOMPARE(signIn(port, "correct horse e", false, from).status, 401);
        // And the token still signs in beside it.
        QCOMPARE(signIn(port, m_control->token, false, from).status, 200);
        QVERIFY(WebPassword::store(m_control->server->passwordPath(), QString(), &error));
        // Refused from the next sign-in on, with the server still running, so the password is not
        // remembered from the time it was accepted.
        QCOMPARE(signIn(port, password.toUtf8(), false, from).status, 401);
        QVERIFY(!WebPassword::matches("pbkdf2-sha256$999999999$00$00", password));
    }

    // The page's stream: named events as they happen, held open past the
    // idle deadline of other connections, closed when its session ends.
    void eventStreamTellsWhatChanged()
    {
        const quint16 port = m_control->server->serverPort();
        const Browser browser = browserOf(signIn(port, m_control->token));
        const std::unique_ptr<QTcpSocket> stream = webConnection(port);
        QVERIFY(stream);
        // The request needs only the cookie: a browser's event stream cannot send headers of its
        // own, and reading changes nothing.
        stream->write(webRequest("GET", "/events", {}, browser.headers(false)));
        const WebAnswer head = readAnswer(*stream, 5000);
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Type"), QByteArray("text/event-stream"));
        QVERIFY(!head.header("Content-Security-Policy").isEmpty());
        // Events may come in the same read as the head, so what readAnswer() took beyond it is
        // kept as the beginning of the stream.
        QByteArray seen = head.body;
        // Collects what has come in and searches all of it. readAll() empties the socket, and an
        // event can be split over two reads, so looking only at the newest piece could miss it.
        const auto arrives = [&](const QByteArray &text) {
            seen += stream->readAll();
            return seen.contains(text);
        };

        // Bob finds alice in his own tree, where her entry has an id that belongs to that tree.
        // The text contains markup, which has to reach the page's stream unchanged.
        m_bob->expressMessages().sendText(m_bob->users().FindUserNode(m_alice->settings().machine_id)->id,
                                          QStringLiteral("<b>hello</b> page"));
        QTRY_VERIFY_WITH_TIMEOUT(arrives("event: message\ndata: "), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(arrives("<b>hello</b> page"), 5000);

        // Quiet for longer than an idle connection may be, and still open.
        QTest::qWait(int(std::chrono::milliseconds(ControlListener::HeaderDeadline).count()) + 1000);
        // HeaderDeadline plus one second has passed without a request, which would have closed an
        // ordinary connection.
        QCOMPARE(stream->state(), QAbstractSocket::ConnectedState);
        const Control &control = *m_control;
        QCOMPARE(control("POST", QStringLiteral("/search"), {{"keywords", "streamed"}}).status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(arrives("event: search\n"), 5000);

        // Log entries come numbered, following the ones GET /log gave.
        const QJsonObject log = control("GET", QStringLiteral("/log")).body;
        // "next" is the number the following log entry will get, so the last entry listed has next
        // - 1. A page can therefore read the log once and then go on with the stream without a gap
        // or a repeated line.
        const qint64 next = log.value(QStringLiteral("next")).toInteger();
        QVERIFY(!log.value(QStringLiteral("entries")).toArray().isEmpty());
        QCOMPARE(log.value(QStringLiteral("entries")).toArray().last().toObject().value("number").toInteger(), next - 1);
        m_alice->log().log_line(QStringLiteral("a line for the page"), LogColour::Lime, false);
        // Waits for the number first; the text is part of the same event and is looked for in what
        // has been collected.
        QTRY_VERIFY_WITH_TIMEOUT(arrives(QStringLiteral("\"number\":%1").arg(next).toLatin1()), 5000);
        QVERIFY(seen.contains("a line for the page"));

        // The session is ended over another connection, and the open stream must be closed by
        // that, not only at its next event.
        QCOMPARE(webCall(port, "DELETE", "/session", {}, browser.headers()).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(stream->state(), QAbstractSocket::UnconnectedState, 5000);
    }

    // Beyond loopback: HTTPS only, with the certificate whose keyprint the
    // copy announces, and the cookie marked Secure.
    void httpsListenerShowsTheCopysCertificate()
    {
        // Uses the shared server, which then listens on a second port as well; its plain port on
        // loopback stays open for the tests after this one.
        ControlServer &server = *m_control->server;
        QVERIFY(server.listenSecurely(QHostAddress(AliceAddress), 0).isEmpty());
        const quint16 port = server.securePort();
        QVERIFY(port != 0);
        const QStringList lines = server.announcement();
        // The announcement is what a person reads to reach the page and to compare the
        // certificate, so it must hold the real address and port. Port 0 was asked for, and the
        // chosen one has to be shown.
        QVERIFY(lines.join('\n').contains(QStringLiteral("https://%1:%2/").arg(AliceAddress).arg(port)));
        QVERIFY(lines.join('\n').contains(m_alice->secure().keyprint()));

        auto tls = webConnection(port, true, QHostAddress::LocalHost, QHostAddress(AliceAddress));
        QVERIFY(tls);
        auto *secure = qobject_cast<QSslSocket *>(tls.get());
        // The certificate shown to the browser has the same keyprint that the copy uses towards
        // its peers, so one value, compared once, covers both.
        QCOMPARE(keyprintOf(secure->peerCertificate()), m_alice->secure().keyprint());
        // Browsers show a certificate's SHA-256 fingerprint as upper-case pairs of digits with
        // colons between them, and the announcement uses the same form.
        QVERIFY(lines.join('\n').contains(
            QString::fromLatin1(secure->peerCertificate().digest(QCryptographicHash::Sha256).toHex(':').toUpper())));
        tls->write(webRequest("GET", "/"));
        QVERIFY(readAnswer(*tls).body.contains("signin.js"));

        const std::unique_ptr<QTcpSocket> viaAddress = webConnection(port, true, QHostAddress::LocalHost,
                                                                     QHostAddress(AliceAddress));
        viaAddress->write(webRequest("POST", "/session",
                                     QJsonDocument(QJsonObject{{"secret", QString::fromLatin1(m_control->token)}}).toJson()));
        const WebAnswer secureSignIn = readAnswer(*viaAddress);
        QCOMPARE(secureSignIn.status, 200);
        // The header is split at semicolons but not trimmed here, hence the space in front of the
        // word.
        QVERIFY(secureSignIn.header("Set-Cookie").split(';').contains(" Secure"));

        // A connection that never starts its handshake holds no place for long.
        QTcpSocket silent;
        // Connects with TCP and then stays silent, so the server waits for a handshake that does
        // not come.
        silent.connectToHost(QHostAddress(AliceAddress), port);
        QVERIFY(silent.waitForConnected(5000));
        // The server may take as long as HeaderDeadline; the five seconds on top are for a slow
        // machine.
        QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState,
                                  int(std::chrono::milliseconds(ControlListener::HeaderDeadline).count()) + 5000);

        // Plain HTTP on that port gets no answer.
        QTcpSocket plain;
        plain.connectToHost(QHostAddress(AliceAddress), port);
        QVERIFY(plain.waitForConnected(5000));
        // Carries the valid token, so a server that did read plain HTTP here would answer 200. The
        // missing answer is then due to the missing encryption.
        plain.write(webRequest("GET", "/state", {}, {{"Authorization", "Bearer " + m_control->token}}));
        QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(!plain.readAll().contains("200 OK"));
    }

    // Compares the state and the tree with what the copies themselves hold, and fixes the words
    // for status and group that scripts look for.
    void stateAndUsersTree()
    {
        const Control &control = *m_control;
        const Answer state = control("GET", QStringLiteral("/state"));
        QCOMPARE(state.status, 200);
        QCOMPARE(state.body.value(QStringLiteral("nickname")).toString(), QStringLiteral("alice"));
        QCOMPARE(state.body.value(QStringLiteral("identifier")).toString(), m_alice->settings().machine_id);
        QCOMPARE(state.body.value(QStringLiteral("address")).toString(), AliceAddress);
        QCOMPARE(state.body.value(QStringLiteral("public")).toBool(), true);
        // The bed has no directory: Start opens the ports, then ends without a list of copies.
        QCOMPARE(state.body.value(QStringLiteral("started")).toBool(), false);
        QCOMPARE(state.body.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
        // The three copies that initTestCase() made. Dave and erin are added further down.
        QCOMPARE(state.body.value(QStringLiteral("usersLine")).toString(), QStringLiteral("3 : Users On Line"));

        const Answer tree = control("GET", QStringLiteral("/users"));
        QCOMPARE(tree.status, 200);
        // Alice's own entry is part of the tree, and its status "own" keeps a script from taking
        // it for another user.
        const QJsonObject own = userIn(tree, m_alice->settings().machine_id);
        QCOMPARE(own.value(QStringLiteral("status")).toString(), QStringLiteral("own"));
        QCOMPARE(own.value(QStringLiteral("group")).toString(), QStringLiteral("On line users"));
        const QJsonObject bob = userIn(tree, bobId());
        // The nickname holds quotes, a backslash and markup, so this comparison shows that it is
        // escaped on the way out and read back the same.
        QCOMPARE(bob.value(QStringLiteral("nickname")).toString(), BobNick);
        QCOMPARE(bob.value(QStringLiteral("address")).toString(), BobAddress);
        QCOMPARE(bob.value(QStringLiteral("status")).toString(), QStringLiteral("online"));
        QCOMPARE(bob.value(QStringLiteral("group")).toString(), QStringLiteral("On line users"));
        const QJsonObject carol = userIn(tree, m_carol->settings().machine_id);
        QCOMPARE(carol.value(QStringLiteral("status")).toString(), QStringLiteral("reaches-us"));
    }

    // The keys as a person comparing them needs them, and "Trust new key"
    // for a user that came back with another one.
    void keysAreShownAndANewOneIsTrusted()
    {
        // Follows dave through the whole change: alice holds a stale key for him, sees another
        // one, sends him nothing, and speaks to him again once the new key is trusted.
        const Control &control = *m_control;
        const Answer state = control("GET", QStringLiteral("/state"));
        QCOMPARE(state.body.value(QStringLiteral("keyprint")).toString(), m_alice->secure().keyprint());
        QVERIFY(isKeyprint(state.body.value(QStringLiteral("keyprint")).toString()));
        QCOMPARE(state.body.value(QStringLiteral("encryption")).toString(), QStringLiteral("prefer"));
        // Changed directly in the settings, so the state must read them at each request. It is set
        // back right after, because the rest of this test and the later ones run with "prefer".
        m_alice->settings().encryption = QStringLiteral("require");
        QCOMPARE(control("GET", QStringLiteral("/state")).body.value(QStringLiteral("encryption")).toString(),
                 QStringLiteral("require"));
        m_alice->settings().encryption = QStringLiteral("prefer");

        Node *dave = m_bed.addNode(DaveAddress, QStringLiteral("dave"));
        dave->goClick();
        // Dave's port must be open before alice greets him; a greeting sent too early would reach
        // nobody, and the wait below would run out.
        QTRY_VERIFY_WITH_TIMEOUT(dave->listeners().isListening(Port::Control), 5000);
        m_alice->greeter().greet(DaveAddress);
        // The pin from known_peers and the key dave shows differ, so he counts as changed and not
        // as new.
        QTRY_COMPARE_WITH_TIMEOUT(m_alice->secure().standing(daveId()), SecureChannel::Standing::KeyChanged, 10000);

        const Answer tree = control("GET", QStringLiteral("/users"));
        const QJsonObject bob = userIn(tree, bobId());
        QCOMPARE(bob.value(QStringLiteral("keyprint")).toString(), m_bob->secure().keyprint());
        QCOMPARE(bob.value(QStringLiteral("secure")).toBool(), true);
        QCOMPARE(bob.value(QStringLiteral("keyChanged")).toBool(), false);
        // Only a user whose key changed has this field, so its presence alone can tell a script
        // that there is something to decide.
        QVERIFY(!bob.contains(QStringLiteral("offeredKeyprint")));
        const QJsonObject own = userIn(tree, m_alice->settings().machine_id);
        QVERIFY(own.value(QStringLiteral("keyprint")).isNull());
        QCOMPARE(own.value(QStringLiteral("secure")).toBool(), false);
        const QJsonObject changed = userIn(tree, daveId());
        // The pinned key stays under "keyprint" and the new one is shown beside it. A person can
        // then compare both, and nothing is replaced before the decision.
        QCOMPARE(changed.value(QStringLiteral("keyprint")).toString(), StaleKeyprint);
        QCOMPARE(changed.value(QStringLiteral("secure")).toBool(), false);
        QCOMPARE(changed.value(QStringLiteral("keyChanged")).toBool(), true);
        QCOMPARE(changed.value(QStringLiteral("offeredKeyprint")).toString(), dave->secure().keyprint());

        // Nothing goes to dave until its new key is trusted.
        QSignalSpy arrived(&dave->expressMessages(), &ExpressMessages::expressMessageArrived);
        const QString messages = QStringLiteral("/users/%1/messages").arg(daveId());
        // 202 says only that the message was taken on. Whether it can be delivered turns out
        // later, so the refusal is looked for in the log and not in this answer.
        QCOMPARE(control("POST", messages, {{"text", "not yet"}}).status, 202);
        const auto refusedLine = [this] {
            const QStringList lines = logTexts(m_alice);
            return std::any_of(lines.begin(), lines.end(), [](const QString &line) {
                return line.contains(QStringLiteral("Error sending message to : dave"));
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(refusedLine(), 5000);
        // Refused for its key, which the log told when it was shown: dave is
        // no plain peer, and Encryption is "prefer".
        for (const QString &line : logTexts(m_alice))
            QVERIFY2(!line.contains(QStringLiteral("speaks only plain text")), qPrintable(line));

        const QString trust = QStringLiteral("/users/%1/trust").arg(daveId());
        const Answer trusted = control("POST", trust);
        // Answered with 200 and not 202, since trusting needs nothing from dave: the user in the
        // same answer already shows the new key as the pinned one.
        QCOMPARE(trusted.status, 200);
        const QJsonObject now = trusted.body.value(QStringLiteral("user")).toObject();
        QCOMPARE(now.value(QStringLiteral("keyprint")).toString(), dave->secure().keyprint());
        QCOMPARE(now.value(QStringLiteral("secure")).toBool(), true);
        QCOMPARE(now.value(QStringLiteral("keyChanged")).toBool(), false);
        QVERIFY(!now.contains(QStringLiteral("offeredKeyprint")));
        // Pinned for good: the file holds the new key, and nothing is left to trust.
        QVERIFY(fileBytes(profileOf(AliceAddress) + QStringLiteral("/known_peers"))
                    .contains((daveId() + QLatin1Char(' ') + dave->secure().keyprint()).toLatin1()));
        // A second request finds no changed key any more and is refused, just as it is for bob in
        // refusedRequestsDoNothing().
        QCOMPARE(control("POST", trust).status, 409);

        // And dave is spoken to again.
        QCOMPARE(control("POST", messages, {{"text", "trusted"}}).status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 5000);
        // Exactly one message: "not yet" was dropped when it was refused and is not sent later,
        // when the key has become trusted.
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(1).toString(), QStringLiteral("trusted"));
    }

    void expressMessageArrives()
    {
        // The signal carries the sender's nickname first and the text second. Quotes, markup and
        // an accented letter have to come through both the JSON request and the link between the
        // copies.
        QSignalSpy arrived(&m_bob->expressMessages(), &ExpressMessages::expressMessageArrived);
        const QString text = QStringLiteral("see \"this\" & <that> \u00e9");
        const Answer answer = (*m_control)("POST", QStringLiteral("/users/%1/messages").arg(bobId()), {{"text", text}});
        QCOMPARE(answer.status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 5000);
        QCOMPARE(arrived.at(0).at(0).toString(), QStringLiteral("alice"));
        QCOMPARE(arrived.at(0).at(1).toString(), text);
    }

    void searchThenDownloadByIdentifierAndPath()
    {
        // One file goes the whole way: found by a search, fetched with only a user and a path,
        // compared byte for byte, and then looked at from the uploader's side.
        const Control &control = *m_control;
        QDir(m_bob->settings().shared_folder).mkpath(QStringLiteral("music"));
        const QByteArray content = randomBytes(300 * 1024, 7);
        // shared_folder ends with a slash, so names are simply appended to it, here and in the
        // other tests.
        writeFile(m_bob->settings().shared_folder + QStringLiteral("music/Song-ctl.mp3"), content);

        QCOMPARE(control("POST", QStringLiteral("/search"), {{"keywords", "ctl"}}).status, 202);
        QJsonObject hit;
        // Every try asks for the results again and keeps the hit it finds, so it is still there
        // for the checks below. Answers from users come in after the search has been accepted.
        QTRY_VERIFY_WITH_TIMEOUT(!(hit = findByKey(control("GET", QStringLiteral("/search"))
                                                        .body.value(QStringLiteral("results")).toArray(),
                                                    QStringLiteral("identifier"), bobId()))
                                      .isEmpty(),
                                 5000);
        // Paths come back relative to the shared folder and with backslashes. The download below
        // uses a slash for the same file and must be understood too.
        QCOMPARE(hit.value(QStringLiteral("path")).toString(), QStringLiteral("music\\Song-ctl.mp3"));
        QCOMPARE(hit.value(QStringLiteral("size")).toInteger(), content.size());
        QCOMPARE(hit.value(QStringLiteral("user")).toString(), BobNick);

        // The size comes from the search result; a slash separates folders as well.
        const Answer started = control("POST", QStringLiteral("/downloads"),
                                       {{"user", bobId()}, {"path", "music/Song-ctl.mp3"}});
        QCOMPARE(started.status, 201);
        QCOMPARE(started.body.value(QStringLiteral("download")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Song-ctl.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(downloadStatus(control, QStringLiteral("Song-ctl.mp3")), Downloads::Completed, 10000);
        const QJsonObject row = downloadRow(control, QStringLiteral("Song-ctl.mp3"));
        QCOMPARE(row.value(QStringLiteral("percent")).toInt(), 100);
        QCOMPARE(row.value(QStringLiteral("size")).toInteger(), content.size());
        // The file is saved under its own name, without the folder "music" it came from.
        QCOMPARE(fileBytes(m_alice->settings().downloads_folder + QStringLiteral("Song-ctl.mp3")), content);

        // The explorer reaches a user on line directly.
        const QString files = QStringLiteral("/users/%1/files").arg(bobId());
        // 202, because the listing has to be fetched from bob first; reading the same path with
        // GET then shows what has come in so far.
        QCOMPARE(control("POST", files).status, 202);
        // Not found until the user has answered; then its folder shows what it holds.
        QTRY_VERIFY_WITH_TIMEOUT(findByKey(control("GET", files).body.value(QStringLiteral("entries")).toArray(),
                                           QStringLiteral("name"), QStringLiteral("music"))
                                     .value(QStringLiteral("folder"))
                                     .toBool(),
                                 5000);

        // A second control server, on bob's node, with its own port and token. It closes at the
        // end of this test.
        const Control bobControl(m_bob);
        const auto upload = [&] {
            const Answer uploads = bobControl("GET", QStringLiteral("/uploads"));
            return findByKey(uploads.body.value(QStringLiteral("uploads")).toArray(), QStringLiteral("name"),
                             QStringLiteral("Song-ctl.mp3"));
        };
        // Waits once more, as the uploader may mark the transfer as finished a little later than
        // the downloader does.
        QTRY_COMPARE(upload().value(QStringLiteral("status")).toString(), QStringLiteral("Done"));
        QCOMPARE(upload().value(QStringLiteral("percent")).toInt(), 100);
        QCOMPARE(upload().value(QStringLiteral("user")).toString(), QStringLiteral("alice"));
        // A finished upload offers neither Cancel nor a priority, and refuses both.
        const QJsonObject offers = upload().value(QStringLiteral("offers")).toObject();
        // The default of true makes a missing field fail the comparison, so false must really have
        // been sent.
        QCOMPARE(offers.value(QStringLiteral("cancel")).toBool(true), false);
        const QString uploadPath = QStringLiteral("/uploads/%1/").arg(upload().value(QStringLiteral("id")).toInteger());
        QCOMPARE(bobControl("POST", uploadPath + QStringLiteral("cancel")).status, 409);
        // The priority 1 is a valid level, so the 409 comes from the state of the upload and not
        // from the value.
        QCOMPARE(bobControl("POST", uploadPath + QStringLiteral("priority"), {{"priority", 1}}).status, 409);
    }

    void startFromTheInterface()
    {
        // A new node is needed because alice has been started already; only one that has not been
        // started can show "idle".
        Node *erin = m_bed.addNode(QStringLiteral("127.0.1.8"), QStringLiteral("erin"));
        const Control control(erin);
        QCOMPARE(control("GET", QStringLiteral("/state")).body.value(QStringLiteral("state")).toString(),
                 QStringLiteral("idle"));
        // Starting takes time, so the request is accepted with 202 and the outcome is read from
        // the state afterwards.
        QCOMPARE(control("POST", QStringLiteral("/start")).status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(erin->listeners().isListening(Port::Control), 5000);
        // Without a directory the bed's Start ends as failed, and may be tried again.
        QTRY_COMPARE_WITH_TIMEOUT(control("GET", QStringLiteral("/state")).body.value(QStringLiteral("state")).toString(),
                                  QStringLiteral("failed"), 10000);
    }

    // The page's commands beyond a script's first needs: favourites, a
    // private folder with its password, the settings a copy without a
    // window reads.
    void favouritesPrivateFolderAndSettings()
    {
        const Control &control = *m_control;
        const QString favourite = QStringLiteral("/users/%1/favorite").arg(bobId());
        // POST adds the favourite and DELETE removes it. Either one repeated answers 409, so a
        // script learns that there was nothing to change.
        QCOMPARE(control("POST", favourite).status, 200);
        QCOMPARE(userIn(control("GET", QStringLiteral("/users")), bobId()).value("group").toString(),
                 QStringLiteral("Favorite users"));
        QVERIFY(m_alice->settings().isFavourite(bobId()));
        QCOMPARE(control("POST", favourite).status, 409);
        QCOMPARE(control("DELETE", favourite).status, 200);
        QCOMPARE(userIn(control("GET", QStringLiteral("/users")), bobId()).value("group").toString(),
                 QStringLiteral("On line users"));
        QCOMPARE(control("DELETE", favourite).status, 409);

        const QString privateFolder = QDir(m_bed.root()).filePath(QStringLiteral("bob-private"));
        QDir().mkpath(privateFolder);
        writeFile(privateFolder + QStringLiteral("/diary.txt"), QByteArray("dear diary"));
        // Set directly in bob's settings, with the slash at the end that the other folder settings
        // have as well. Nothing about it is told to alice; she has to ask with the password.
        m_bob->settings().private_folder = privateFolder + QLatin1Char('/');
        m_bob->settings().passw = QStringLiteral("opensesame");
        const QString path = QStringLiteral("/users/%1/private").arg(bobId());
        // Nothing has been asked for yet, so there is no listing to show. Only the POST with the
        // password fetches one.
        QCOMPARE(control("GET", path).status, 404);
        // The field is called "password"; a body with another name is refused before bob is asked.
        QCOMPARE(control("POST", path, {{"pass", "x"}}).status, 400);
        QCOMPARE(control("POST", path, {{"password", "opensesame"}}).status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(!findByKey(control("GET", path).body.value(QStringLiteral("entries")).toArray(),
                                            QStringLiteral("name"), QStringLiteral("diary.txt"))
                                      .isEmpty(),
                                 5000);
        // The shared folder's listing stays apart from it.
        const Answer shared = control("GET", QStringLiteral("/users/%1/files").arg(bobId()));
        // Bob's shared folder was listed by searchThenDownloadByIdentifierAndPath(), and this
        // listing must still be there beside the private one. Mixing them would show private files
        // to someone who opened only the shared folder.
        QCOMPARE(shared.status, 200);
        QVERIFY(!findByKey(shared.body.value(QStringLiteral("entries")).toArray(), QStringLiteral("name"),
                           QStringLiteral("music")).isEmpty());
        QVERIFY(findByKey(shared.body.value(QStringLiteral("entries")).toArray(), QStringLiteral("name"),
                          QStringLiteral("diary.txt")).isEmpty());

        const Answer settings = control("GET", QStringLiteral("/settings"));
        QCOMPARE(settings.body.value(QStringLiteral("nickname")).toString(), QStringLiteral("alice"));
        QCOMPARE(settings.body.value(QStringLiteral("max_up")).toInt(), m_alice->settings().max_up);
        // A refused change changes nothing, not even the values beside it.
        for (const QJsonObject &bad : {QJsonObject{{"nickname", "x"}}, QJsonObject{{"max_up", 0}},
                                       QJsonObject{{"nickname", "alicia"}, {"shared_folder", "/no/such/folder"}},
                                       QJsonObject{{"nickname", "alicia"}, {"colour", "red"}}}) {
            // Two of these requests hold a good nickname beside a bad value. The name must stay
            // "alice", so all values are checked before the first one is set.
            QCOMPARE(control("POST", QStringLiteral("/settings"), bad).status, 400);
            QCOMPARE(m_alice->settings().nick_name, QStringLiteral("alice"));
        }
        const Answer changed = control("POST", QStringLiteral("/settings"), {{"nickname", "alicia"}, {"max_up", 3}});
        QCOMPARE(changed.status, 200);
        QCOMPARE(changed.body.value(QStringLiteral("nickname")).toString(), QStringLiteral("alicia"));
        // The change is in the file by the time the answer is there, and the lines end with CR and
        // LF.
        QVERIFY(fileBytes(m_alice->config().iniPath()).contains("nick_name=alicia\r\n"));
        QVERIFY(fileBytes(m_alice->config().iniPath()).contains("max_up=3\r\n"));
        QCOMPARE(userIn(control("GET", QStringLiteral("/users")), m_alice->settings().machine_id)
                     .value("nickname").toString(),
                 QStringLiteral("alicia"));
        // Puts back the name and the limit that were changed above, for the tests that follow.
        QCOMPARE(control("POST", QStringLiteral("/settings"), {{"nickname", "alice"}, {"max_up", 4}}).status, 200);
    }

    void netWorkMemberJoinsIsExploredDeliversAndLeaves()
    {
        // Takes carol through a whole membership. She is private, so alice cannot connect to her:
        // the invitation waits for her poll, and messages, listings and downloads then use the
        // link she opened.
        const Control &control = *m_control;
        const QString carolId = m_carol->settings().machine_id;
        const Answer invited = control("POST", QStringLiteral("/users/%1/network").arg(carolId));
        QCOMPARE(invited.status, 202);
        // 202 and "invitation-pending": the invitation is only laid ready until carol asks.
        QCOMPARE(invited.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("invitation-pending"));
        // The member's next poll is answered with the invitation, and its link comes in.
        m_carol->pollCycle().PollPeers();
        // The group changes once the link is up. The steps below need that link, so they have to
        // wait for this.
        QTRY_COMPARE_WITH_TIMEOUT(userIn(control("GET", QStringLiteral("/users")), carolId)
                                      .value(QStringLiteral("group")).toString(),
                                  QStringLiteral("Local NetWork"), 10000);

        QSignalSpy arrived(&m_carol->expressMessages(), &ExpressMessages::expressMessageArrived);
        QCOMPARE(control("POST", QStringLiteral("/users/%1/messages").arg(carolId), {{"text", "over the link"}}).status,
                 202);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 5000);
        QCOMPARE(arrived.at(0).at(1).toString(), QStringLiteral("over the link"));

        // Its folder, read over the link, tells what there is to download.
        const QByteArray content = randomBytes(100 * 1024, 8);
        writeFile(m_carol->settings().shared_folder + QStringLiteral("member.bin"), content);
        QDir(m_carol->settings().shared_folder).mkpath(QStringLiteral("docs"));
        writeFile(m_carol->settings().shared_folder + QStringLiteral("docs/note.txt"), QByteArray("note"));
        const QString files = QStringLiteral("/users/%1/files").arg(carolId);
        // The listing was not asked for yet, which is told apart from a folder that is empty.
        QCOMPARE(control("GET", files).status, 404);
        QCOMPARE(control("POST", files).status, 202);
        // Returns nothing until the listing is marked complete. Otherwise a test could look for a
        // file in a listing that is only half received.
        const auto entries = [&](const QString &path) {
            const QJsonObject folder = control("GET", path).body;
            return folder.value(QStringLiteral("complete")).toBool() ? folder.value(QStringLiteral("entries")).toArray()
                                                                     : QJsonArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!entries(files).isEmpty(), 5000);
        const QJsonObject file = findByKey(entries(files), QStringLiteral("name"), QStringLiteral("member.bin"));
        QCOMPARE(file.value(QStringLiteral("size")).toInteger(), content.size());
        QVERIFY(findByKey(entries(files), QStringLiteral("name"), QStringLiteral("docs")).value("folder").toBool());
        // A subfolder is asked for by its path below "files" and gets a listing of its own; the
        // first one did not bring its contents along.
        QCOMPARE(control("POST", files + QStringLiteral("/docs")).status, 202);
        QTRY_VERIFY_WITH_TIMEOUT(!entries(files + QStringLiteral("/docs")).isEmpty(), 5000);
        QCOMPARE(findByKey(entries(files + QStringLiteral("/docs")), QStringLiteral("name"), QStringLiteral("note.txt"))
                     .value(QStringLiteral("path")).toString(),
                 QStringLiteral("docs\\note.txt"));

        // The member delivers by connecting back.
        QCOMPARE(control("POST", QStringLiteral("/downloads"),
                         {{"user", carolId}, {"path", file.value("path")}, {"size", file.value("size")}})
                     .status,
                 201);
        QTRY_COMPARE_WITH_TIMEOUT(downloadStatus(control, QStringLiteral("member.bin")), Downloads::Completed, 10000);
        QCOMPARE(fileBytes(m_alice->settings().downloads_folder + QStringLiteral("member.bin")), content);

        // Leaving is done at once and answers 200. Carol stays on line but goes back to the
        // ordinary group, and leaving twice is a conflict.
        QCOMPARE(control("DELETE", QStringLiteral("/users/%1/network").arg(carolId)).status, 200);
        QCOMPARE(userIn(control("GET", QStringLiteral("/users")), carolId).value(QStringLiteral("group")).toString(),
                 QStringLiteral("On line users"));
        QCOMPARE(control("DELETE", QStringLiteral("/users/%1/network").arg(carolId)).status, 409);
    }

    // A folder by its path: its listings are asked for, every file gets a
    // row named by its relative path, and the answer and the list show them.
    void aFolderDownloadAnswersWithItsRows()
    {
        // Uses three files in two folders, plus one empty folder. Two of the files are both called
        // cover.jpg, so rows named by the file name alone would collide.
        const Control &control = *m_control;
        const QString shared = m_bob->settings().shared_folder;
        QVERIFY(QDir(shared).mkpath(QStringLiteral("Photos/Trip")));
        QVERIFY(QDir(shared).mkpath(QStringLiteral("Photos/Empty")));
        // The keys are paths relative to the shared folder. They serve as the names of the files
        // to write, of the rows to wait for and of the files to compare.
        const QMap<QString, QByteArray> photos{{QStringLiteral("Photos/a.jpg"), randomBytes(9000, 21)},
                                               {QStringLiteral("Photos/cover.jpg"), randomBytes(7000, 22)},
                                               {QStringLiteral("Photos/Trip/cover.jpg"), randomBytes(8000, 23)}};
        for (auto it = photos.cbegin(); it != photos.cend(); ++it)
            writeFile(shared + it.key(), it.value());

        // The folder must be a text; a number is refused before anything is asked of bob.
        QCOMPARE(control("POST", QStringLiteral("/downloads"), {{"user", bobId()}, {"folder", 5}}).status, 400);
        const Answer started = control("POST", QStringLiteral("/downloads"), {{"user", bobId()}, {"folder", "Photos"}});
        QCOMPARE(started.status, 202);
        // The answer comes before the listings do, so it shows only the walk in the state
        // "listing". The rows are read later by its id.
        const QJsonObject walk = started.body.value(QStringLiteral("folder")).toObject();
        QCOMPARE(walk.value(QStringLiteral("state")).toString(), QStringLiteral("listing"));
        QCOMPARE(walk.value(QStringLiteral("user")).toString(), BobNick);
        const auto shown = [&] { return folderDownload(control, walk.value(QStringLiteral("id"))); };
        QTRY_COMPARE_WITH_TIMEOUT(shown().value(QStringLiteral("state")).toString(), QStringLiteral("done"), 10000);
        QCOMPARE(shown().value(QStringLiteral("folder")).toString(), QStringLiteral("\\Photos\\"));
        QCOMPARE(shown().value(QStringLiteral("savedAs")).toString(), QStringLiteral("Photos"));
        // Three folders are listed: Photos, Trip and Empty. The three rows are the three files,
        // since folders get no rows.
        QCOMPARE(shown().value(QStringLiteral("foldersListed")).toInt(), 3);
        QCOMPARE(shown().value(QStringLiteral("rows")).toArray().size(), 3);
        for (auto it = photos.cbegin(); it != photos.cend(); ++it)
            QTRY_COMPARE_WITH_TIMEOUT(downloadStatus(control, it.key()), Downloads::Completed, 10000);
        for (auto it = photos.cbegin(); it != photos.cend(); ++it)
            QCOMPARE(fileBytes(m_alice->settings().downloads_folder + it.key()), it.value());
        // No row stands for the empty folder, so it has to be created by the walk itself.
        QVERIFY(QFileInfo(m_alice->settings().downloads_folder + QStringLiteral("Photos/Empty")).isDir());

        // Asked again, the same rows answer: the files are there, so the
        // copies get names of their own, as a file asked twice does.
        const Answer again = control("POST", QStringLiteral("/downloads"), {{"user", bobId()}, {"folder", "/Photos/"}});
        QCOMPARE(again.status, 202);
        const QJsonValue againId = again.body.value(QStringLiteral("folder")).toObject().value(QStringLiteral("id"));
        const auto againShown = [&] { return folderDownload(control, againId); };
        QTRY_COMPARE_WITH_TIMEOUT(againShown().value(QStringLiteral("state")).toString(), QStringLiteral("done"), 10000);
        // The second walk has an id of its own but points to the same rows as the first one.
        // "/Photos/" and "Photos" therefore mean the same folder.
        QCOMPARE(againShown().value(QStringLiteral("rows")).toArray(), shown().value(QStringLiteral("rows")).toArray());
        // The name cover.jpg is taken by the first download, so the copy gets an underscore in
        // front and both files stay.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_alice->settings().downloads_folder + QStringLiteral("Photos/Trip/_cover.jpg")),
                                 10000);

        // A folder that is not there: the walk says why.
        const Answer missing = control("POST", QStringLiteral("/downloads"), {{"user", bobId()}, {"folder", "Photos/Nope"}});
        // Only bob knows whether the folder exists, so the request is accepted first and the walk
        // fails afterwards, with the missing name in its reason.
        QCOMPARE(missing.status, 202);
        const QJsonValue missingId = missing.body.value(QStringLiteral("folder")).toObject().value(QStringLiteral("id"));
        const auto missingShown = [&] { return folderDownload(control, missingId); };
        QTRY_COMPARE_WITH_TIMEOUT(missingShown().value(QStringLiteral("state")).toString(), QStringLiteral("failed"), 10000);
        QVERIFY2(missingShown().value(QStringLiteral("reason")).toString().contains(QStringLiteral("\"Nope\"")),
                 qPrintable(missingShown().value(QStringLiteral("reason")).toString()));
    }

    // The transfer limits as the state shows them, and set as the settings
    // window sets them: kept in the file and in force at once.
    void limitsAreShownAndSet()
    {
        const Control &control = *m_control;
        const QJsonObject before = control("GET", QStringLiteral("/state")).body;
        // With -1 as the default a missing field cannot pass for the value 0.
        QCOMPARE(before.value(QStringLiteral("downloadLimit")).toInt(-1), 0);
        QCOMPARE(before.value(QStringLiteral("uploadLimit")).toInt(-1), 0);
        QCOMPARE(before.value(QStringLiteral("downloadsAtOnce")).toInt(-1), 4);

        const Answer set = control("POST", QStringLiteral("/limits"), {{"uploadLimit", 512}, {"downloadsAtOnce", 0}});
        QCOMPARE(set.status, 200);
        QCOMPARE(set.body.value(QStringLiteral("uploadLimit")).toInt(-1), 512);
        QCOMPARE(set.body.value(QStringLiteral("downloadsAtOnce")).toInt(-1), 0);
        // Not named in the request, so it keeps its value; a script can set one limit without
        // knowing the others.
        QCOMPARE(set.body.value(QStringLiteral("downloadLimit")).toInt(-1), 0);
        const QByteArray ini = fileBytes(profileOf(AliceAddress) + QStringLiteral("/orvane.ini"));
        // The line breaks on both sides make the search match the whole line and not a part of a
        // longer name or number.
        QVERIFY(ini.contains("\r\nupload_limit=512\r\n"));
        QVERIFY(ini.contains("\r\ndownloads_at_once=0\r\n"));
        // The setting counts in units of 1024 bytes, the limiter in bytes: 512 * 1024 = 524288. It
        // is checked on the limiter itself, so the limit applies without a restart.
        QCOMPARE(m_alice->uploads().rateLimiter()->rate(), 512 * 1024);

        // Goes back to no upload limit and four downloads, the values the tests started with; the
        // limiter's rate of 0 is its unlimited state.
        QCOMPARE(control("POST", QStringLiteral("/limits"), {{"uploadLimit", 0}, {"downloadsAtOnce", 4}}).status, 200);
        QCOMPARE(m_alice->uploads().rateLimiter()->rate(), 0);
    }

    void stopResumeAndCancelChangeTheRow()
    {
        const Control &control = *m_control;
        // Eve's side is written out by hand, so the test decides when each block is sent and can
        // hold the transfer at any point. A real copy would have sent 8000 bytes before the row
        // could be stopped.
        RawListener eve;
        // Must be listening before the download is asked for, since alice then connects to this
        // port.
        QVERIFY(eve.listenOn(EveAddress, portNumber(Port::Transfer, m_bed.portOffset())));
        // Eve never greets anyone, so she is entered into alice's tree directly. Without this the
        // download would be refused for an unknown user.
        m_alice->users().AddUserNode({EveAddress, QStringLiteral("eve"), QString(), 1, QStringLiteral("#"), EveId, {}});
        const QByteArray content = randomBytes(8000, 9);
        const Answer started = control("POST", QStringLiteral("/downloads"),
                                       {{"user", EveId}, {"path", "slow.bin"}, {"size", content.size()}});
        QCOMPARE(started.status, 201);
        // All commands for the row share this beginning and add their own word, such as "stop".
        // The id stays the same while the row is stopped and resumed.
        const QString rowPath = QStringLiteral("/downloads/%1/")
                                    .arg(started.body.value(QStringLiteral("download")).toObject()
                                             .value(QStringLiteral("id")).toInteger());

        std::unique_ptr<RawPeer> first = eve.next();
        QVERIFY(first);
        // The sender speaks first; alice answers with her request, which ends in </Z>. Only after
        // that may the file follow.
        first->send("GO_ON");
        QVERIFY(first->readUntil("</Z>").endsWith("</Z>"));
        // Announces all 8000 bytes but sends only 1000, so the row stays at "Downloading" for as
        // long as the test needs.
        first->send(countOf(qint32(content.size())) + content.left(1000));
        QTRY_COMPARE_WITH_TIMEOUT(downloadStatus(control, QStringLiteral("slow.bin")), Downloads::Downloading, 5000);
        // A running download cannot be resumed. The priority of 3 after it is outside -2 to 2 and
        // so a bad value, not a conflict.
        QCOMPARE(control("POST", rowPath + QStringLiteral("resume")).status, 409);
        QCOMPARE(control("POST", rowPath + QStringLiteral("priority"), {{"priority", 3}}).status, 400);
        const Answer raised = control("POST", rowPath + QStringLiteral("priority"), {{"priority", 2}});
        QCOMPARE(raised.status, 200);
        QCOMPARE(downloadRow(control, QStringLiteral("slow.bin")).value(QStringLiteral("priorityLevel")).toInt(), 2);

        QCOMPARE(control("POST", rowPath + QStringLiteral("stop")).status, 202);
        first->send(content.mid(1000, 1000)); // the worker looks at the request after a block
        QTRY_COMPARE_WITH_TIMEOUT(downloadStatus(control, QStringLiteral("slow.bin")), Downloads::Stoped, 5000);
        // The partial file has a name made from the size, the user and the file name. The test
        // works it out in the same way to look at the file on disk.
        const QString partial = m_alice->settings().downloads_folder
            + DownloadNames::tempName(qint32(content.size()), EveId, QStringLiteral("slow.bin"));
        const QByteArray kept = fileBytes(partial);
        // At least the first 1000 bytes are there. How much of the second block was still written
        // depends on timing, so the exact size is taken from the file and used from here on.
        QVERIFY(kept.size() >= 1000 && kept.size() < content.size());
        // What was kept must be an unbroken beginning of the file, since resuming only adds to its
        // end.
        QCOMPARE(kept, content.left(kept.size()));
        QCOMPARE(control("POST", rowPath + QStringLiteral("stop")).status, 409);
        // What the row offers is what the commands take.
        const QJsonObject offers = downloadRow(control, QStringLiteral("slow.bin")).value(QStringLiteral("offers")).toObject();
        QCOMPARE(offers.value(QStringLiteral("stop")).toBool(), false);
        QCOMPARE(offers.value(QStringLiteral("resume")).toBool(), true);

        const Answer resumed = control("POST", rowPath + QStringLiteral("resume"));
        QCOMPARE(resumed.status, 202);
        QCOMPARE(resumed.body.value(QStringLiteral("download")).toObject().value(QStringLiteral("status")).toString(),
                 Downloads::Connecting);
        // Resuming opens a new connection, so the exchange begins again with GO_ON.
        std::unique_ptr<RawPeer> second = eve.next();
        QVERIFY(second);
        second->send("GO_ON");
        // The request now ends with the number of bytes alice already has: with 2000 kept it is
        // <Z>2000</Z>, which tells the sender where to go on.
        QVERIFY(second->readUntil("</Z>").endsWith(QStringLiteral("<Z>%1</Z>").arg(kept.size()).toLatin1()));
        const QByteArray rest = content.mid(kept.size());
        // The count is that of the remaining bytes, not of the whole file: 8000 - 2000 = 6000 in
        // the same example. Again only a part is sent, to keep the row running.
        second->send(countOf(qint32(rest.size())) + rest.left(500));
        QTRY_COMPARE_WITH_TIMEOUT(downloadStatus(control, QStringLiteral("slow.bin")), Downloads::Downloading, 5000);

        QCOMPARE(control("POST", rowPath + QStringLiteral("cancel")).status, 202);
        // As with stop, the worker notices the request after a block, so one more has to be sent
        // before the row can go away.
        second->send(rest.mid(500, 500));
        QTRY_COMPARE_WITH_TIMEOUT(downloadStatus(control, QStringLiteral("slow.bin")), QStringLiteral("(gone)"), 5000);
        // Unlike stop, cancel deletes the partial file. With the row gone as well, a further
        // cancel finds nothing and answers 404, while a second stop above met an existing row and
        // got 409.
        QVERIFY(!QFile::exists(partial));
        QCOMPARE(control("POST", rowPath + QStringLiteral("cancel")).status, 404);
    }
};

QTEST_GUILESS_MAIN(TestControl)
#include "tst_control.moc"
