/*
 * Tests how an Explorer fetches, parses, caches and shows the shared folders of a peer, by driving
 * it against a scripted TCP server on loopback addresses. Most cases build a fresh World: a test
 * bed with a node for alice, a fake listing peer at bob's address and a user node for bob. A call
 * such as exploreAAClick or tvChange opens a connection, the peer records the request and replies
 * by path, and the test compares the tree, the rows and the status text. A path without an answer
 * is held open, so a test can write the reply itself through the stored socket. Checks made
 * straight after a call cover what happens synchronously, while QTRY checks let the event loop run
 * first.
 */
#include "net/core/PeerSocket.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "share/core/ExplorerListing.h"
#include "testbed/TestBed.h"

#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// A loopback address of its own lets several listing services use the same port number on one
// machine, as the test of the own folder does with 127.0.1.2.
const QString BobAddress = QStringLiteral("127.0.1.3");
const QByteArray BobId = "3F0000BEEF";
// The root holds two folders and two files, so a complete display has 4 rows and a status text
// that counts 2 files. The ix line carries the owner's id, and the tzzend marker ends the listing.
const QByteArray RootListing = "<ix>3F0000BEEF</ix>\r\n<d>music\r\n<d>photos\r\n"
                               "<f>a.txt<|>12\r\n<f>big.iso<|>-5\r\n<tzzend>";
const QByteArray MusicListing = "<ix>3F0000BEEF</ix>\r\n<f>song.mp3<|>4096\r\n<tzzend>";

// The listing service of a peer, played with exact bytes: it keeps what each
// connection sent and answers a request by its path, or holds it unanswered
// when the path has no answer.
class FakeListingPeer : public QObject
{
public:
    // The result of listen is kept in a field because a constructor cannot fail a test; a test
    // that depends on the port checks it with QVERIFY.
    FakeListingPeer(const QString &address, quint16 port)
    {
        listening = server.listen(QHostAddress(address), port);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // The lambda below captures this index by value. Sockets and requests grow
                // together and nothing is removed from them, so an index stays valid and names the
                // same connection in both lists, in order of arrival.
                const qsizetype at = sockets.size();
                sockets << socket;
                requests << QByteArray();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, at] {
                    // TCP may deliver a request in several reads, so the bytes are gathered per
                    // connection and nothing is answered until the closing tag has come.
                    requests[at] += socket->readAll();
                    const QByteArray &request = requests[at];
                    if (!request.endsWith("</XPL>"))
                        return;
                    // The 5 skips the opening tag and the 6 drops the closing one. For
                    // "<ID><XPL>\</XPL>", 16 bytes long, from is 9 and the length is 16 - 6 - 9 =
                    // 1, which leaves the single backslash.
                    const qsizetype from = request.indexOf("<XPL>") + 5;
                    const QByteArray path = request.mid(from, request.size() - 6 - from);
                    if (answers.contains(path))
                        socket->write(answers.value(path));
                });
            }
        });
    }
    bool closedByExplorer(qsizetype i) const
    {
        // QList::value gives a null pointer for an index that does not exist yet, so this can be
        // polled before the connection has arrived. The same test also covers a socket that has
        // been destroyed.
        return sockets.value(i) && sockets[i]->state() == QAbstractSocket::UnconnectedState;
    }

    bool listening = false;
    QTcpServer server;
    QHash<QByteArray, QByteArray> answers;
    QList<QPointer<QTcpSocket>> sockets;
    QList<QByteArray> requests;
};

// One line per row: what the user sees and what a download would take.
QStringList rowsOf(const ReportModel &list)
{
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) {
        const ReportModel::Row *r = list.rowAt(i);
        // The fields are caption, image, size, remote path, host and owner id. In the expected
        // rows a folder has no size, path or host, hence four bars in a row, as in
        // "music|20||||3F0000BEEF".
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(r->caption)
                    .arg(r->image)
                    .arg(r->cells.value(0), r->rec.RemotePath, r->rec.Host, r->rec.OwnerId);
    }
    return rows;
}

QStringList childTexts(const RecordTree::Node *node)
{
    QStringList texts;
    for (const auto &child : node->children)
        texts << child->text;
    return texts;
}

// Returns the first match or null. The parent keeps ownership, so the pointer must not be used
// after an update or delete that removes the child.
RecordTree::Node *childNamed(const RecordTree::Node *node, const QString &text)
{
    for (const auto &child : node->children)
        if (child->text == text)
            return child.get();
    return nullptr;
}

// Request connections still open (released ones are closed at once).
int requestsInFlight(Explorer &explorer)
{
    int open = 0;
    // A socket that is still connecting counts as open too, so the result can be checked right
    // after a click, before the event loop has run.
    for (const PeerSocket *socket : explorer.findChildren<PeerSocket *>())
        open += socket->state() != QAbstractSocket::UnconnectedState;
    return open;
}

} // namespace

class TestExplorer : public QObject
{
    Q_OBJECT

    // A copy with bob on line and bob's listing service played by a fake.
    struct World {
        // Members are initialised in the order they are declared, not in the order of this list.
        // The bed has to stay first, because the node, the explorer reference and the peer's port
        // offset all come from it.
        explicit World(double timeScale = 0.1)
            : bed(timeScale)
            , alice(bed.addNode(QStringLiteral("127.0.1.2"), QStringLiteral("alice")))
            , explorer(alice->explorer())
            , peer(BobAddress, portNumber(Port::Listing, bed.portOffset()))
        {
            // The id given here is the one in bob's listings, so rows and tree nodes can be
            // compared with BobId whichever of the two it was taken from.
            bob = alice->users().AddUserNode({BobAddress, QStringLiteral("bob"), QString(), 1,
                                              QStringLiteral("#"), QString::fromLatin1(BobId), QString()});
            peer.answers.insert("\\", RootListing);
            peer.answers.insert("\\music\\", MusicListing);
        }
        // Builds the exact bytes the explorer is expected to send: the asking machine's id in
        // angle brackets, then the path between XPL tags.
        QByteArray request(const QByteArray &path) const
        {
            return "<" + alice->settings().machine_id.toLatin1() + "><XPL>" + path + "</XPL>";
        }
        // Explores bob's shared folder and waits until the list shows it.
        RecordTree::Node *openBob()
        {
            // The number of roots is taken first so that this also works when other folders are
            // already open. Waiting only for a child to exist would succeed at once in that case.
            const size_t before = explorer.top()->children.size();
            QSignalSpy shown(&explorer, &Explorer::listingShown);
            explorer.exploreAAClick(bob);
            // The root node appears on connection, before its listing has arrived, so both the new
            // child and the listingShown signal are awaited. On a timeout the caller gets null and
            // should check it before use.
            if (!QTest::qWaitFor([&] { return explorer.top()->children.size() > before && !shown.isEmpty(); }))
                return nullptr;
            // A new root is added behind the existing ones, so the last child is the one just
            // opened.
            return explorer.top()->children.back().get();
        }

        TestBed bed;
        Node *alice;
        Explorer &explorer;
        FakeListingPeer peer;
        RecordTree::Node *bob = nullptr;
    };

private Q_SLOTS:
    // Sizes are shown with the locale's decimal point.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Each row pairs raw listing text with the entries expected from it, written as "d:name" for a
    // folder and "f:name:size" for a file. An empty list means that every line was refused.
    void readingAListingKeepsOnlyWellFormedLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("folders then files, CR LF")
            << QByteArray("<ix>3F0000BEEF</ix>\r\n<d>b\r\n<f>a.txt<|>12\r\n<tzzend>")
            << QStringList{"d:b", "f:a.txt:12"};
        // The last line has no line end at all and is still read. Its size of -7 becomes
        // 4294967296 - 7 = 4294967289.
        QTest::newRow("bare CR and LF end lines too") << QByteArray("<d>x\r<f>y<|>0\n<f>z<|>-7")
                                                      << QStringList{"d:x", "f:y:0", "f:z:4294967289"};
        // A plain peer's negative size is the low half of a file of 2 to 4 GiB.
        QTest::newRow("size kept as the number it stands for") << QByteArray("<f>pad<|>0012\r\n<f>big<|>-1073741824\r\n")
                                                               << QStringList{"f:pad:12", "f:big:3221225472"};
        // Spaces around a folder name are part of the name and are kept. The file line is refused
        // because the separator occurs twice in it.
        QTest::newRow("names with tags and spaces") << QByteArray("<d> a b \r\n<f>x<|>y<|>1\r\n")
                                                    << QStringList{"d: a b "};
        // Empty names, the two dot names and names holding a slash, a backslash or a tab are
        // refused, since the names are joined into remote paths.
        QTest::newRow("unusable names") << QByteArray("<d>\r\n<d>.\r\n<d>..\r\n<d>a\\b\r\n<d>c/d\r\n<f>e\tf<|>1\r\n<f><|>1\r\n")
                                        << QStringList{};
        // A plain number may exceed 32 bits, as 5368709120 does. A negative one is accepted down
        // to -2147483648, which gives 4294967296 - 2147483648 = 2147483648; one lower is refused.
        // An empty size, trailing letters, a plus sign and a missing separator are refused as
        // well.
        QTest::newRow("sizes that are no sizes")
            << QByteArray("<f>a<|>\r\n<f>b<|>12ab\r\n<f>c<|>5368709120\r\n<f>d<|>-2147483648\r\n<f>e<|>1\r\n"
                          "<f>f<|>-2147483649\r\n<f>g<|>+1\r\n<f>nobar\r\n")
            << QStringList{"f:c:5368709120", "f:d:2147483648", "f:e:1"};
        // Tags are case sensitive, and an unknown line is skipped without ending the read, so the
        // good folder after it still appears.
        QTest::newRow("garbage lines") << QByteArray("hello\r\n\x01\x02\xff\r\n<D>upper\r\n<x>y\r\n<d>ok\r\n")
                                       << QStringList{"d:ok"};
        // With its three tag characters the first line is MaxLineLength + 3 long. Only that line
        // is lost; reading goes on at the next one.
        QTest::newRow("an over-long line") << ("<d>" + QByteArray(ExplorerListing::MaxLineLength, 'a') + "\r\n<d>ok")
                                           << QStringList{"d:ok"};
    }
    void readingAListingKeepsOnlyWellFormedLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, entries);
        QStringList got;
        for (const ExplorerListing::Entry &e : ExplorerListing::read(text).entries)
            got << (e.folder ? "d:" + QString::fromLatin1(e.name) : "f:" + QString::fromLatin1(e.name + ":" + e.size));
        QCOMPARE(got, entries);
    }

    // Follows one exchange from the click to the hang-up, checking the node, the buffered bytes
    // and the status text at each stage.
    void exploringAUserAsksForTheFolderAndShowsIt()
    {
        World w;
        QVERIFY(w.peer.listening);
        w.peer.answers.clear(); // this test answers by hand, piece by piece
        // Both spies must exist before the click: the request to come to the front and the first
        // status text are sent while exploreAAClick is still running.
        QSignalSpy front(&w.explorer, &Explorer::bringToFrontRequested);
        QSignalSpy statuses(&w.explorer, &Explorer::statusTextChanged);

        w.explorer.exploreAAClick(w.bob);
        QCOMPARE(front.count(), 1);
        QCOMPARE(w.explorer.statusText(), QStringLiteral(" Connecting to [ bob ] ..."));
        QTRY_COMPARE(w.peer.requests.value(0), w.request("\\"));
        QCOMPARE(w.explorer.statusText(), QStringLiteral(" Connected to [ bob ]"));

        // The root appears once connected, selected, with the list cleared.
        QCOMPARE(w.explorer.top()->children.size(), size_t(1));
        RecordTree::Node *root = w.explorer.top()->children.front().get();
        QCOMPARE(root->text, QStringLiteral("bob"));
        QCOMPARE(root->image, 23);
        QCOMPARE(root->rec.Address, BobAddress);
        QCOMPARE(root->rec.FolderPath, QStringLiteral("\\"));
        // A root names itself as its root item, and its subfolders name the same id further down.
        // That is how any folder leads back to the user it belongs to.
        QCOMPARE(root->rec.RootItem, root->id);
        QCOMPARE(root->rec.PrivateFolder, 0);
        QCOMPARE(w.explorer.selected(), root);

        // The listing comes in many reads, its end marker split over two.
        QList<QByteArray> pieces;
        // The marker begins at byte 74, so the loop makes eight pieces of 9 bytes and one of 2.
        // The min keeps that last piece from reaching into the marker, which is then sent as two
        // pieces of its own.
        const qsizetype marker = RootListing.indexOf("<tzzend>");
        for (qsizetype at = 0; at < marker; at += 9)
            pieces << RootListing.mid(at, std::min<qsizetype>(9, marker - at));
        pieces << "<tzz" << "end>";
        QByteArray sent;
        for (const QByteArray &piece : std::as_const(pieces)) {
            QVERIFY(!root->rec.ListingDone);
            w.peer.sockets[0]->write(piece);
            sent += piece;
            // Waiting until the node holds exactly the bytes sent so far keeps TCP from merging
            // two pieces into one read. It also shows that the stored listing includes the end
            // marker.
            QTRY_COMPARE(root->rec.Listing, sent);
            // The final piece is left out because it completes the listing, and the status text
            // then moves on to the summary.
            if (sent != RootListing)
                QCOMPARE(w.explorer.statusText(), QStringLiteral(" Processing folder contents ..."));
        }
        QVERIFY(root->rec.ListingDone);
        QTRY_COMPARE(w.explorer.statusText(), QStringLiteral(" [ bob ] sharing : 2 files  in : \\"));
        QCOMPARE(rowsOf(w.explorer.list()), (QStringList{
            "music|20||||3F0000BEEF",
            "photos|20||||3F0000BEEF",
            "a.txt|24|12|\\a.txt|127.0.1.3|3F0000BEEF",
            "big.iso|24|4294967291|\\big.iso|127.0.1.3|3F0000BEEF", // listed as -5: the low half of 4 GiB - 5
        }));
        QCOMPARE(childTexts(root), (QStringList{"music", "photos"}));
        const RecordTree::Node *music = childNamed(root, QStringLiteral("music"));
        QCOMPARE(music->image, 20);
        // The path of a subfolder is the parent's path plus its name and a closing backslash: "\"
        // and "music" give "\music\".
        QCOMPARE(music->rec.FolderPath, QStringLiteral("\\music\\"));
        QCOMPARE(music->rec.MachineId, QString::fromLatin1(BobId));
        QCOMPARE(music->rec.Address, BobAddress);
        QCOMPARE(music->rec.RootItem, root->id);
        QCOMPARE(music->rec.PrivateFolder, 0);
        QCOMPARE(music->rec.MissCount, quint8(0));
        // The exchange is over: the explorer hangs up.
        QTRY_VERIFY(w.peer.closedByExplorer(0));

        QStringList seen;
        for (const QList<QVariant> &s : std::as_const(statuses))
            seen << s.at(0).toString();
        // The same text may be announced once per piece. Dropping repeats keeps the first of each,
        // so the comparison checks the order of the stages and not the number of reads.
        seen.removeDuplicates();
        QCOMPARE(seen, (QStringList{" Connecting to [ bob ] ...", " Connected to [ bob ]", " Processing folder contents ...",
                                    " [ bob ] sharing : 2 files  in : \\"}));
    }

    // A folder whose listing is complete is shown from its node without a connection. Only an
    // update drops that listing and asks the peer again.
    void visitedFoldersComeFromTheCacheAndUpdateAsksAgain()
    {
        World w;
        RecordTree::Node *root = w.openBob();
        QVERIFY(root);
        RecordTree::Node *music = childNamed(root, QStringLiteral("music"));

        w.explorer.tvChange(music);
        QCOMPARE(music->selectedImage, 22); // an open folder while selected
        // The first request came from openBob. Each folder is asked for over a connection of its
        // own, so the subfolder's request has index 1.
        QTRY_COMPARE(w.peer.requests.size(), 2);
        QTRY_COMPARE(w.peer.requests.at(1), w.request("\\music\\"));
        QTRY_COMPARE(rowsOf(w.explorer.list()), QStringList{"song.mp3|24|4096|\\music\\song.mp3|127.0.1.3|3F0000BEEF"});
        QCOMPARE(w.explorer.statusText(), QStringLiteral(" [ bob ] sharing : 1 files  in : \\music\\"));

        // Back and forth: shown at once, no connection made.
        w.explorer.tvChange(root);
        // Checked without letting the event loop run, so a connection that was opened and quickly
        // closed again could not go unnoticed. The four rows on the next line must also be there
        // already.
        QCOMPARE(requestsInFlight(w.explorer), 0);
        QCOMPARE(w.explorer.list().count(), 4);
        QCOMPARE(childTexts(root), (QStringList{"music", "photos"})); // not added twice
        w.explorer.tvChange(music);
        QCOMPARE(requestsInFlight(w.explorer), 0);
        QCOMPARE(rowsOf(w.explorer.list()), QStringList{"song.mp3|24|4096|\\music\\song.mp3|127.0.1.3|3F0000BEEF"});

        // "Update" empties the folder and fetches it again.
        w.peer.answers.insert("\\music\\", "<ix>3F0000BEEF</ix>\r\n<d>live\r\n<f>new.mp3<|>1\r\n<tzzend>");
        w.explorer.update1Click(music);
        // The old rows go as soon as the update starts, not when the reply comes, and the folder
        // counts as not listed until then.
        QCOMPARE(w.explorer.list().count(), 0);
        QVERIFY(!music->rec.ListingDone);
        QCOMPARE(requestsInFlight(w.explorer), 1);
        QTRY_COMPARE(w.peer.requests.size(), 3);
        QTRY_COMPARE(w.peer.requests.at(2), w.request("\\music\\"));
        QTRY_COMPARE(rowsOf(w.explorer.list()), (QStringList{"live|20||||3F0000BEEF",
                                                              "new.mp3|24|1|\\music\\new.mp3|127.0.1.3|3F0000BEEF"}));
        QCOMPARE(childTexts(music), QStringList{"live"});
    }

    // A private folder is asked for with the password in angle brackets in place of the path. The
    // nodes then carry PrivateFolder -1 where shared ones have 0, and private subfolders use image
    // 21 where shared ones use 20.
    void aPrivateFolderIsOpenedWithItsPassword()
    {
        World w;
        w.peer.answers.insert("<s3cret>", "<ix>3F0000BEEF</ix>\r\n<d>docs\r\n<f>key.txt<|>3\r\n<tzzend>");
        // The trailing asterisk is the marker for a private subfolder; the path alone would be a
        // different key and stay unanswered.
        w.peer.answers.insert("\\docs\\*", "<ix>3F0000BEEF</ix>\r\n<d>old\r\n<tzzend>");
        ScriptedPrompts &prompts = w.bed.prompts(w.alice);

        prompts.textAnswers << QString(); // cancelled: nothing happens
        w.explorer.privaAAClick(w.bob);
        QCOMPARE(prompts.questionsSeen, QStringList{" Private access |Password to eXplore [bob ] private folder"});
        QCOMPARE(requestsInFlight(w.explorer), 0);
        QCOMPARE(w.explorer.statusText(), QString());

        prompts.textAnswers << QStringLiteral("s3cret");
        w.explorer.privaAAClick(w.bob);
        // This being request 0 also confirms that the cancelled prompt before it never reached the
        // peer.
        QTRY_COMPARE(w.peer.requests.value(0), w.request("<s3cret>"));
        QTRY_COMPARE(w.explorer.list().count(), 2);
        RecordTree::Node *root = w.explorer.top()->children.front().get();
        QCOMPARE(root->rec.PrivateFolder, -1);
        QCOMPARE(root->image, 23);
        QCOMPARE(rowsOf(w.explorer.list()), (QStringList{"docs|21||||3F0000BEEF",
                                                          "key.txt|24|3|\\key.txt|127.0.1.3|3F0000BEEF"}));
        RecordTree::Node *docs = childNamed(root, QStringLiteral("docs"));
        QCOMPARE(docs->image, 21);
        QCOMPARE(docs->rec.PrivateFolder, -1);

        // Its subfolders are asked for with the private marker.
        w.explorer.tvChange(docs);
        QCOMPARE(docs->selectedImage, 22);
        QTRY_COMPARE(w.peer.requests.value(1), w.request("\\docs\\*"));
        QTRY_COMPARE(rowsOf(w.explorer.list()), QStringList{"old|21||||3F0000BEEF"});
        QCOMPARE(childNamed(docs, QStringLiteral("old"))->image, 21);
    }

    // Each row gives a reply code and its effects: the status text, the message box if there is
    // one, whether the root node stays and the status icon. An empty message means that no box may
    // appear.
    void answerCodes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("rootKept");
        QTest::addColumn<int>("statusIcon");
        QTest::newRow("DIS") << QByteArray("<DIS>") << "!" << "" << false << 5;
        QTest::newRow("NAX") << QByteArray("<NAX>") << "No access to user private folder"
                             << "No Access, Password incorrect !!!" << false << 5;
        QTest::newRow("NFO") << QByteArray("<NFO>") << " Folder no longer exist !!!" << "" << true << 5;
        QTest::newRow("NKF") << QByteArray("<NKF>") << "No access to user shared folder"
                             << "No access to user shared folder\r\n"
                                "----------------------------------------\r\n"
                                "users can not eXplore your shared folder\r\n"
                                "if you have an enabled fire-Wall, think to set it up\r\n"
                                "to enable Orvane permission.\r\n"
                                "----------------------------------------\r\n"
                                "some users share only with users who share."
                             << false << 3;
        // A code that is not known changes nothing visible: the status text stays as the
        // connection left it and the root is kept.
        QTest::newRow("unknown code") << QByteArray("<ZZZ>") << " Connected to [ bob ]" << "" << true << 5;
    }
    void answerCodes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(bool, rootKept);
        QFETCH(int, statusIcon);
        World w;
        w.peer.answers.insert("\\", answer);
        w.explorer.exploreAAClick(w.bob);
        // The hang-up marks the end of the exchange, so the state compared below is final and
        // needs no further waiting.
        QTRY_VERIFY(w.peer.closedByExplorer(0));
        QCOMPARE(w.explorer.statusText(), status);
        QCOMPARE(w.bed.prompts(w.alice).messagesShown, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(w.explorer.top()->children.size(), size_t(rootKept ? 1 : 0));
        QCOMPARE(w.alice->state().statusIcon(), statusIcon);
        QCOMPARE(w.explorer.list().count(), 0);
    }

    // When a subfolder has gone, the rows of the folder shown before stay in place and the tree
    // keeps the node. The node is not marked as listed, so the failure is not taken for an empty
    // folder.
    void aVanishedFolderLeavesTheListAsItWas()
    {
        World w;
        RecordTree::Node *root = w.openBob();
        QVERIFY(root);
        w.peer.answers.insert("\\photos\\", "<NFO>");
        RecordTree::Node *photos = childNamed(root, QStringLiteral("photos"));
        w.explorer.tvChange(photos);
        QTRY_COMPARE(w.explorer.statusText(), QStringLiteral(" Folder no longer exist !!!"));
        QCOMPARE(w.explorer.list().count(), 4);
        QCOMPARE(childTexts(root), (QStringList{"music", "photos"}));
        QVERIFY(!photos->rec.ListingDone);
    }

    // The root node is made on connection and not on the click, so a refused connection changes
    // only the status text.
    void aConnectionThatFailsMakesNoRoot()
    {
        World w;
        w.peer.server.close(); // nothing listens: refused at once
        w.explorer.exploreAAClick(w.bob);
        QTRY_COMPARE(w.explorer.statusText(), QStringLiteral(" Error eXploring [ bob ] folder !!!"));
        QCOMPARE(w.explorer.top()->children.size(), size_t(0));
        QTRY_COMPARE(requestsInFlight(w.explorer), 0);
    }

    void exploringTwiceGivesTwoRoots()
    {
        World w;
        QVERIFY(w.openBob());
        // A different reply for the second visit makes the two roots distinguishable: 1 row for
        // the new one, 4 for the old.
        w.peer.answers.insert("\\", MusicListing);
        w.explorer.exploreAAClick(w.bob);
        QTRY_COMPARE(w.explorer.list().count(), 1);
        QCOMPARE(childTexts(w.explorer.top()), (QStringList{"bob", "bob"}));
        // Each keeps its own listing.
        w.explorer.tvChange(w.explorer.top()->children.front().get());
        QCOMPARE(w.explorer.list().count(), 4);
        QCOMPARE(requestsInFlight(w.explorer), 0);
    }

    // The status column is the image number given to the user's node, and dropped selects the
    // entry point. A click refuses the unreachable user with image 2, while a drop tries anyway. A
    // group node is refused both ways.
    void whoCanBeExplored_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("explores");
        QTest::newRow("on line user") << "online" << 1 << false << true;
        QTest::newRow("favourite user") << "favourites" << 33 << false << true;
        QTest::newRow("unreachable user") << "online" << 2 << false << false;
        QTest::newRow("unreachable user, dropped") << "online" << 2 << true << true;
        QTest::newRow("favourite user, dropped") << "favourites" << 1 << true << true;
        QTest::newRow("group node") << "group" << 15 << false << false;
        QTest::newRow("group node, dropped") << "group" << 15 << true << false;
    }
    void whoCanBeExplored()
    {
        QFETCH(QString, group);
        QFETCH(int, status);
        QFETCH(bool, dropped);
        QFETCH(bool, explores);
        World w;
        UsersTree &users = w.alice->users();
        RecordTree::Node *node = w.bob;
        if (group == QLatin1String("favourites"))
            users.addToFavourites(node);
        else if (group == QLatin1String("group"))
            node = users.online();
        // The group node keeps its own image, so the 15 in its data rows is not applied.
        if (node != users.online())
            users.model().setImage(node, status);
        // Whether a drop is accepted depends on the kind of node only, not on whether the user is
        // on line.
        QCOMPARE(w.explorer.acceptsDroppedUser(node), group != QLatin1String("group"));
        QSignalSpy front(&w.explorer, &Explorer::bringToFrontRequested);
        if (dropped)
            w.explorer.exploreDroppedUser(node);
        else
            w.explorer.exploreAAClick(node);
        // No event loop turn is needed here: an accepted user has an open or connecting socket as
        // soon as the call returns.
        QCOMPARE(requestsInFlight(w.explorer), explores ? 1 : 0);
        QCOMPARE(front.count(), explores ? 1 : 0);
        QCOMPARE(w.explorer.statusText(), explores ? QStringLiteral(" Connecting to [ bob ] ...") : QString());
    }

    void theOwnFolderOffersRunAndOthersDownload()
    {
        World w;
        const QString ownId = w.alice->settings().machine_id;
        RecordTree::Node *own = w.alice->users().addOwnNode(
            {QStringLiteral("127.0.1.2"), QStringLiteral("alice"), QString(), 4, QStringLiteral("#"), ownId, QString()});
        // The own folder is fetched over the network like any other, so a second fake peer answers
        // at alice's address on the same port as bob's.
        FakeListingPeer self(QStringLiteral("127.0.1.2"), portNumber(Port::Listing, w.bed.portOffset()));
        QVERIFY(self.listening);
        self.answers.insert("\\", "<ix>" + ownId.toLatin1() + "</ix>\r\n<d>mine\r\n<f>me.txt<|>5\r\n<tzzend>");

        w.explorer.exploreAAClick(own);
        QTRY_COMPARE(w.explorer.list().count(), 2);
        const quint64 ownFolder = w.explorer.list().rowAt(0)->id;
        const quint64 ownFile = w.explorer.list().rowAt(1)->id;
        // The state is asked for by row id, not position. One file of the own folder gives Run,
        // one folder gives eXplore, and a file of another user gives Download.
        Explorer::ListCommand c = w.explorer.listMenuState({ownFile});
        QCOMPARE((QList<QVariant>{c.enabled, c.caption, c.image}), (QList<QVariant>{true, "Run", 54}));
        c = w.explorer.listMenuState({ownFolder});
        QCOMPARE((QList<QVariant>{c.enabled, c.caption, c.image}), (QList<QVariant>{true, "eXplore", 22}));
        // The caption and image are carried over from the previous call when the selection is not
        // a single row, so the order of these calls matters.
        c = w.explorer.listMenuState({ownFolder, ownFile}); // two rows: disabled, caption kept
        QCOMPARE((QList<QVariant>{c.enabled, c.caption, c.image}), (QList<QVariant>{false, "eXplore", 22}));

        QSignalSpy activated(&w.explorer, &Explorer::fileRowActivated);
        w.explorer.activateRow(ownFile);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toULongLong(), ownFile);

        QVERIFY(w.openBob());
        // Bob's two folders come first in the list, so row 2 is his first file, a.txt.
        c = w.explorer.listMenuState({w.explorer.list().rowAt(2)->id});
        QCOMPARE((QList<QVariant>{c.enabled, c.caption, c.image}), (QList<QVariant>{true, "Download", 11}));
        c = w.explorer.listMenuState({});
        QCOMPARE((QList<QVariant>{c.enabled, c.caption, c.image}), (QList<QVariant>{false, "Download", 11}));
    }

    void aFolderRowOpensItsFolderAfterSorting()
    {
        World w;
        RecordTree::Node *root = w.openBob();
        QVERIFY(root);
        ReportModel &list = w.explorer.list();
        list.lvColumnClick(1); // by size, descending: the folder rows move
        QCOMPARE(list.rowAt(0)->caption, QStringLiteral("big.iso"));
        const ReportModel::Row *music = list.findByCaption(QStringLiteral("music"));
        // The row is activated by its id, which still leads to the right tree node after sorting
        // has changed its position.
        w.explorer.activateRow(music->id);
        QCOMPARE(w.explorer.selected(), childNamed(root, QStringLiteral("music")));
        QTRY_COMPARE(w.peer.requests.value(1), w.request("\\music\\"));
        QTRY_COMPARE(list.count(), 1);
    }

    // The node above all users can be neither updated nor deleted. For any folder below it, the
    // delete caption names the user, because the whole user folder is what goes.
    void theTreeMenuAndDelete()
    {
        World w;
        RecordTree::Node *root = w.openBob();
        QVERIFY(root);
        Explorer::TreeMenu m = w.explorer.treeMenuState(w.explorer.top());
        QVERIFY(!m.updateEnabled && !m.deleteEnabled);
        m = w.explorer.treeMenuState(childNamed(root, QStringLiteral("photos")));
        QVERIFY(m.updateEnabled && m.deleteEnabled);
        QCOMPARE(m.deleteCaption, QStringLiteral("Delete [ bob ] folder"));

        // Delete on a subfolder takes the whole user folder.
        w.explorer.remove1Click(childNamed(root, QStringLiteral("photos")));
        QCOMPARE(w.explorer.top()->children.size(), size_t(0));
        QCOMPARE(w.explorer.list().count(), 0);
        // The selection has to be cleared along with the nodes, or it would point to a destroyed
        // one.
        QVERIFY(!w.explorer.selected());
    }

    void theNetWorkLinkFetchesThroughItsSeam()
    {
        World w;
        QList<quint64> asked;
        // The function set here takes the place of a socket request for folders marked ViaLink.
        // This one only notes the ids, so the test can feed the listing in by hand.
        w.explorer.setLinkFetch([&asked](RecordTree::Node *folder) { asked << folder->id; });
        RecordTree::Node *root = w.explorer.AddFolderRoot(QStringLiteral("127.0.0.9"), QStringLiteral("carol"), false);
        root->rec.MissCount = Explorer::ViaLink;
        root->rec.Link = 7;
        // Selecting the top node fetches nothing: after both selections the noted ids hold the
        // root's alone.
        w.explorer.tvChange(w.explorer.top());
        w.explorer.tvChange(root);
        QCOMPARE(asked, QList<quint64>{root->id});
        QCOMPARE(requestsInFlight(w.explorer), 0);

        // The end marker is cut after "<tz", so it can be found only in the joined bytes. The
        // first call must report Partial and the second Complete.
        QCOMPARE(w.explorer.AcceptListingPiece(root, "<ix>3F00000C4A</ix>\r\n<d>pub\r\n<tz"), Explorer::Piece::Partial);
        QCOMPARE(w.explorer.AcceptListingPiece(root, "zend>"), Explorer::Piece::Complete);
        QCOMPARE(rowsOf(w.explorer.list()), QStringList{"pub|20||||3F00000C4A"});
        RecordTree::Node *pub = childNamed(root, QStringLiteral("pub"));
        // Subfolders take over the link mark and the link number from their parent, so opening one
        // goes through the same function instead of a socket.
        QCOMPARE(pub->rec.MissCount, Explorer::ViaLink);
        QCOMPARE(pub->rec.Link, quint64(7));
        w.explorer.tvChange(pub);
        QCOMPARE(asked, (QList<quint64>{root->id, pub->id}));
    }

    // --- a hostile peer ------------------------------------------------------

    void aListingThatNeverEndsRunsOutOfTime_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("falls silent") << false;
        QTest::newRow("trickles forever") << true;
    }
    // Two limits are tested: one on silence and one on the whole exchange. Either must close the
    // connection, report an error and leave the folder fit to be asked for again.
    void aListingThatNeverEndsRunsOutOfTime()
    {
        QFETCH(bool, trickle);
        World w(0.01); // 10 ms ticks: silence 0.3 s, whole exchange 1.2 s
        w.peer.answers.insert("\\", "<ix>3F0000BEEF</ix>\r\n<d>a\r\n");
        QTimer dripping;
        if (trickle) {
            // Never silent for long, so only the limit on the whole exchange ends it.
            connect(&dripping, &QTimer::timeout, &w.peer, [&w] {
                if (!w.peer.sockets.isEmpty() && w.peer.sockets[0])
                    w.peer.sockets[0]->write("<d>");
            });
            // One write every 50 ms stays well under the 0.3 s of allowed silence, so the silence
            // limit is not reached.
            dripping.start(50);
        }
        QElapsedTimer clock;
        clock.start();
        w.explorer.exploreAAClick(w.bob);
        QTRY_VERIFY_WITH_TIMEOUT(w.peer.closedByExplorer(0), 10000);
        // Only the trickling peer has to last the full lifetime, 1.2 s at this scale. The silent
        // one is cut off earlier, so a lower bound on its time would fail.
        if (trickle)
            QVERIFY(clock.elapsed() >= Explorer::LifetimeTicks * w.bed.timings().tick);
        QCOMPARE(w.explorer.statusText(), QStringLiteral(" Error eXploring [ bob ] folder !!!"));
        RecordTree::Node *root = w.explorer.top()->children.front().get();
        QVERIFY(!root->rec.ListingDone);
        // The partial bytes must be dropped; otherwise the next reply would be appended to them
        // and the folder would show entries from both.
        QVERIFY(root->rec.Listing.isEmpty());
        QCOMPARE(w.explorer.list().count(), 0);

        // Not cached: selecting it again asks again.
        dripping.stop();
        w.peer.answers.insert("\\", RootListing);
        // Moving to the top node first makes the next call a real change of selection back to the
        // folder.
        w.explorer.tvChange(w.explorer.top());
        w.explorer.tvChange(root);
        QTRY_COMPARE(w.explorer.list().count(), 4);
        QCOMPARE(w.peer.requests.value(1), w.request("\\"));
    }

    void anEndlessListingIsCutOff()
    {
        World w;
        w.peer.answers.clear();
        w.explorer.exploreAAClick(w.bob);
        QTRY_COMPARE(w.peer.requests.size(), 1);
        // The peer stores an empty entry as soon as a connection arrives, so a list size of 1 does
        // not yet mean that the request has been read.
        QTRY_VERIFY(!w.peer.requests[0].isEmpty());
        // More than the bound, and never the end marker.
        const QByteArray line = "<f>endless.bin<|>1\r\n";
        // The line is 20 bytes long. The division rounds down by less than one line, and the 4096
        // extra lines add 81920 bytes, so the flood is certain to pass the bound.
        const QByteArray flood = line.repeated(Explorer::MaxListingBytes / line.size() + 4096);
        w.peer.sockets[0]->write(flood);
        QTRY_VERIFY_WITH_TIMEOUT(w.peer.closedByExplorer(0), 20000);
        QCOMPARE(w.explorer.statusText(), QStringLiteral(" Folder listing too large (over 8.4 MB), not shown !!!"));
        RecordTree::Node *root = w.explorer.top()->children.front().get();
        // Nothing of the oversized reply is kept or shown, though the root node itself stays in
        // the tree.
        QVERIFY(root->rec.Listing.isEmpty());
        QVERIFY(!root->rec.ListingDone);
        QCOMPARE(w.explorer.list().count(), 0);
    }

    void garbageAndHugeLinesAreSkipped()
    {
        World w;
        // Bad lines of several kinds surround two good ones, among them a file name of 2 MiB and a
        // folder name of 5000 bytes. Skipped lines must not appear as rows or nodes, nor be
        // counted in the status text.
        w.peer.answers.insert("\\", "<ix>3F0000BEEF</ix>\r\n"
                                    "\x01\x02\xff junk\r\n<d>\r\n<d>..\r\n<d>a\\b\r\n<f>nosize\r\n<f>x<|>12ab\r\n"
                                    "<f>" + QByteArray(2 * 1024 * 1024, 'A') + "<|>1\r\n"
                                    "<d>" + QByteArray(5000, 'B') + "\r\n"
                                    "<d>good\r\n<f>ok.txt<|>7\r\n<tzzend>");
        RecordTree::Node *root = w.openBob();
        QVERIFY(root);
        QCOMPARE(rowsOf(w.explorer.list()), (QStringList{"good|20||||3F0000BEEF",
                                                          "ok.txt|24|7|\\ok.txt|127.0.1.3|3F0000BEEF"}));
        QCOMPARE(childTexts(root), QStringList{"good"});
        QCOMPARE(w.explorer.statusText(), QStringLiteral(" [ bob ] sharing : 1 files  in : \\"));
    }

    // Feeds 103000 entries straight into ShowListing, with no network. Filling must be spread over
    // event loop turns and stop at MaxEntries.
    void aHugeListingFillsTheListInBatches()
    {
        World w;
        RecordTree::Node *root = w.explorer.AddFolderRoot(BobAddress, QStringLiteral("bob"), false);
        QByteArray text = "<ix>3F0000BEEF</ix>\r\n";
        for (int i = 0; i < 3000; ++i)
            text += "<d>folder" + QByteArray::number(i) + "\r\n";
        for (int i = 0; i < 100000; ++i)
            text += "<f>file" + QByteArray::number(i) + "<|>" + QByteArray::number(i) + "\r\n";
        text += "<tzzend>";

        QSignalSpy shown(&w.explorer, &Explorer::listingShown);
        bool otherEventRan = false;
        w.explorer.ShowListing(root, text, false);
        // Other events run between the batches.
        QTimer::singleShot(0, this, [&] { otherEventRan = !shown.count(); });
        // The first batch is added inside the call itself, before any event runs.
        QCOMPARE(w.explorer.list().count(), Explorer::RowsPerTurn);
        QVERIFY(shown.wait(20000));
        QVERIFY(otherEventRan);
        QCOMPARE(w.explorer.list().count(), ExplorerListing::MaxEntries);
        QCOMPARE(root->children.size(), size_t(3000));
        // The 3000 folders come first and use up part of the limit of 20000, which leaves 17000
        // files, file0 to file16999.
        QCOMPARE(w.explorer.list().rowAt(ExplorerListing::MaxEntries - 1)->caption, QStringLiteral("file16999"));
        QCOMPARE(w.explorer.statusText(),
                 QStringLiteral(" [ bob ] sharing : 17000 files  in : \\  (only the first 20000 entries are shown)"));

        // Deleting the folder while its rows are still coming stops them.
        w.explorer.ShowListing(root, text, true);
        w.explorer.remove1Click(root);
        QTimer nextTurn;
        nextTurn.setSingleShot(true);
        QSignalSpy turned(&nextTurn, &QTimer::timeout);
        // A timer of zero length gives the event loop a turn in which a batch still pending could
        // run. The list must stay empty, and the count of 1 below shows that no second
        // listingShown was sent.
        nextTurn.start(0);
        QVERIFY(turned.wait());
        QCOMPARE(w.explorer.list().count(), 0);
        QCOMPARE(shown.count(), 1);
    }

    void anAnswerForADeletedFolderIsDropped_data()
    {
        QTest::addColumn<bool>("byUpdate");
        QTest::newRow("user folder deleted") << false;
        QTest::newRow("parent updated meanwhile") << true;
    }
    // The request for "music" is still held when its node goes, either with the whole user folder
    // or through an update of the parent. The late reply must change neither the tree nor the
    // list.
    void anAnswerForADeletedFolderIsDropped()
    {
        QFETCH(bool, byUpdate);
        World w;
        RecordTree::Node *root = w.openBob();
        QVERIFY(root);
        w.peer.answers.remove("\\music\\"); // held: answered by hand below
        // The id is kept and not the pointer, because the node is destroyed below. Looking the id
        // up later shows that it is gone even though a new node has the same name.
        const quint64 oldMusic = childNamed(root, QStringLiteral("music"))->id;
        w.explorer.tvChange(childNamed(root, QStringLiteral("music")));
        QTRY_COMPARE(w.peer.requests.value(1), w.request("\\music\\"));
        if (byUpdate) {
            // The old "music" goes with the update; a new one of that name comes.
            w.explorer.tvChange(root);
            w.explorer.update1Click(root);
            QTRY_COMPARE(w.explorer.list().count(), 4);
            QVERIFY(!w.explorer.tree().find(oldMusic));
        } else {
            w.explorer.remove1Click(root);
        }
        // Index 1 is still the old request for "music", since the update's own connection was
        // added behind it.
        w.peer.sockets[1]->write(MusicListing);
        QTRY_VERIFY(w.peer.closedByExplorer(1));
        QTRY_COMPARE(requestsInFlight(w.explorer), 0);
        if (byUpdate) {
            const RecordTree::Node *music = childNamed(root, QStringLiteral("music"));
            // A reply belongs to the node that asked for it, not to a name or path, so the new
            // "music" must not receive this listing.
            QVERIFY(music->rec.Listing.isEmpty());
            QVERIFY(!music->rec.ListingDone);
            QCOMPARE(w.explorer.list().count(), 4);
            QCOMPARE(w.explorer.statusText(), QStringLiteral(" [ bob ] sharing : 2 files  in : \\"));
        } else {
            QCOMPARE(w.explorer.top()->children.size(), size_t(0));
            QCOMPARE(w.explorer.list().count(), 0);
        }
    }
};

// The tests need an event loop for sockets and timers but no windows, so a core application is
// enough. The moc file has to be included below because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestExplorer)
#include "tst_explorer.moc"
