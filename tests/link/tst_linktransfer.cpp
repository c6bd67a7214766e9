// Downloads from a member behind a private address run in reverse: the
// public copy asks over the link, and the member connects to its port 722
// to deliver the file.

#include "link/core/LinkHost.h"
#include "link/core/LinkPool.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/PeerSocket.h"
#include "net/core/PollCycle.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/UploadService.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2"); // public
const QString BobAddress = QStringLiteral("127.0.0.2");   // private
const QString DaveAddress = QStringLiteral("127.0.0.5");  // a raw member
const QString CarlAddress = QStringLiteral("127.0.1.9");  // a raw public copy
const QByteArray RawId = "3F0000DA7E";

// The form in which a delivery announces how many bytes follow: four bytes, lowest first. For
// example, 400 is 0x190 and becomes 90 01 00 00.
QByteArray countOf(qint32 count)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(count, bytes.data());
    return bytes;
}

ReportModel::Row *rowNamed(ReportModel &list, const QString &caption)
{
    return list.findByCaption(caption);
}

// An empty string stands for a row that does not exist yet, so a QTRY macro may ask before the row
// is made without touching a null pointer.
QString statusOf(ReportModel &list, const QString &caption)
{
    const ReportModel::Row *row = rowNamed(list, caption);
    return row ? row->cells.value(Downloads::StatusCell) : QString();
}

// The name may hold folders: "Album/cover.jpg" gives a path below the downloads folder. Nothing is
// put between the two, so the setting must end with a slash.
QString downloaded(Node *node, const QString &name)
{
    return node->settings().downloads_folder + name;
}

// Size and owner are part of the temporary name, so a partial file is found again only for the
// same file of the same member. All three must match what the row holds.
QString partialOf(Node *node, const QString &name, qint32 size, const QString &ownerId)
{
    return node->settings().downloads_folder + DownloadNames::tempName(size, ownerId, name);
}

// A file row of a member's folder in the explorer, as its listing shows it,
// activated: the download row it made, or null.
ReportModel::Row *askOverLink(Node *alice, const RecordTree::Node *member, const QString &name, qint32 size)
{
    Explorer &explorer = alice->explorer();
    RecordTree::Node *root = explorer.AddFolderRoot(member->rec.Address, member->text, false);
    // These fields mark the root as reached over the link and name its member. They are set before
    // the click, which reads the route from the root and the file from the row.
    root->rec.MachineId = member->rec.MachineId;
    root->rec.MissCount = Explorer::ViaLink;
    root->rec.Link = member->rec.Link;
    ReportModel::Row *file = explorer.list().addRow(name, Downloads::FileImage, {QString::number(size)});
    file->rec.OwnerId = member->rec.MachineId;
    // A path as the member sees it, from the top of the shared folder: "f.bin" becomes "\f.bin",
    // the same text that later stands between "<F>" and "</F>".
    file->rec.RemotePath = QLatin1Char('\\') + name;
    file->rec.Host = member->rec.Address;
    return alice->downloads().explo_lv_click(*file, *root);
}

// A member made of raw sockets, linked to a public copy.
struct RawMember {
    // Bound to dave's address from the start, since a link is accepted only from the address that
    // was invited.
    RawPeer link{DaveAddress};
    RecordTree::Node *node = nullptr; // the public copy's record of it

    // Returns false at the first step that fails, and the caller checks that with QVERIFY. Until
    // it has returned true, node may be null and must not be used.
    bool join(TestBed &bed, Node *alice)
    {
        alice->goClick();
        if (!QTest::qWaitFor([&] { return alice->listeners().isListening(Port::Link); }, 5000))
            return false;
        node = bed.greetAs(alice, DaveAddress, "dave", RawId);
        if (!node)
            return false;
        alice->users().model().setImage(node, Greeting::ReachesUs);
        alice->linkHost().lanaddClick(node); // invited at its address
        // Puts the node in the state an answered poll would leave, without sending one. It has to
        // follow the click, which sets the status to pending.
        alice->users().model().setImage(node, Greeting::InvitationAccepted);
        alice->users().ensureLocalNetWork();
        if (!link.connectTo(AliceAddress, portNumber(Port::Link, bed.portOffset())))
            return false;
        link.send("<HAYANA><" + RawId + ">");
        // Sending the name does not finish the link. The move into the local group is the visible
        // sign that the public copy accepted it, and requests may be sent from then on.
        return QTest::qWaitFor([&] { return node->parent == alice->users().localNetWork(); }, 5000);
    }

    // A delivery to the public copy's port 722 from `from`.
    static std::unique_ptr<RawPeer> deliver(TestBed &bed, const QString &from, const QByteArray &first)
    {
        // The caller owns the connection: it stays open while the pointer lives and goes when the
        // pointer is reset or replaced. Null means that the connection could not be made.
        auto peer = std::make_unique<RawPeer>(from);
        if (!peer->connectTo(AliceAddress, portNumber(Port::LinkTransfer, bed.portOffset())))
            return nullptr;
        peer->send(first);
        return peer;
    }
};

// A public copy made of raw sockets that a private copy links to: it answers
// the private copy's poll with "<AJI>", takes its link on 717 and its
// deliveries on 722.
struct RawPublicCopy {
    // Call order matters: listen, then invite, then linked, then ask. Each step uses a socket that
    // the one before it made possible, and link stays null until linked has run.
    RawListener control;
    RawListener linkListener;
    RawListener deliveries;
    std::unique_ptr<RawPeer> poll;
    std::unique_ptr<RawPeer> link;

    bool listen(const TestBed &bed)
    {
        const int offset = bed.portOffset();
        // All three ports are opened before bob hears of this copy, because he connects to the
        // link port as soon as he reads "<AJI>".
        return control.listenOn(CarlAddress, portNumber(Port::Control, offset))
            && linkListener.listenOn(CarlAddress, portNumber(Port::Link, offset))
            && deliveries.listenOn(CarlAddress, portNumber(Port::LinkTransfer, offset));
    }

    // `bob` learns of this copy and polls it; the poll is answered "<AJI>".
    bool invite(Node *bob)
    {
        bob->goClick();
        if (!QTest::qWaitFor([&] { return bob->listeners().isListening(Port::Control); }, 5000))
            return false;
        bob->users().AddUserNode({CarlAddress, QStringLiteral("carl"), QString(), Greeting::PublicUser,
                                  QStringLiteral("#"), QString::fromLatin1(RawId), QString()});
        // Starts the poll directly, so the test does not wait for the poll timer.
        bob->pollCycle().PollPeers();
        poll = control.next();
        const QByteArray asked = "<" + bob->settings().machine_id.toLatin1() + "><TZO>";
        // Reads just the length of the expected request. Whatever bob sends on this connection
        // later remains for the test to read.
        if (!poll || poll->readExactly(asked.size()) != asked)
            return false;
        poll->send("<AJI>");
        return true;
    }

    // Asks for `name` over the link; the delivery that comes to 722, once it
    // has announced the name exactly, else null.
    std::unique_ptr<RawPeer> ask(const QByteArray &name)
    {
        // link is used without a check, so linked must have returned true before.
        link->send("<ULF><c>" + name + "</c>");
        std::unique_ptr<RawPeer> delivery = deliveries.next();
        const QByteArray announced = "<c>" + name + "</c>";
        // Ownership leaves through the move, as a unique_ptr cannot be copied. If the announcement
        // is wrong, the connection is closed on return and the caller gets null.
        return delivery && delivery->readExactly(announced.size()) == announced ? std::move(delivery) : nullptr;
    }

    // The link comes in and names the private copy.
    bool linked(Node *bob)
    {
        // Taking the connection also checks the identifier, so a true result means that the link
        // came from this private copy and from no other.
        link = linkListener.next();
        const QByteArray hayana = "<HAYANA><" + bob->settings().machine_id.toLatin1() + ">";
        return link && link->readExactly(hayana.size()) == hayana;
    }
};

} // namespace

// The first case runs two full nodes against each other. The others replace one side with raw
// sockets, because only then can the exact bytes, the refusals and the half-finished transfers be
// controlled.
class TestLinkTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aFileComesInReverseOverTheLink_data()
    {
        QTest::addColumn<qint32>("partial");
        QTest::newRow("whole file") << 0;
        // One million bytes are already there, so of the 3,000,007 only the last 2,000,007 should
        // have to come.
        QTest::newRow("resumed from a partial file") << 1000 * 1000;
    }
    void aFileComesInReverseOverTheLink()
    {
        QFETCH(qint32, partial);
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        // The odd 7 bytes keep the size from being a round number of blocks, so the last piece is
        // a short one. The contents are random, so that bytes put in the wrong place show up.
        const QByteArray content = randomBytes(3 * 1000 * 1000 + 7, 12);
        writeFile(bob->settings().shared_folder + QStringLiteral("big.bin"), content);
        RecordTree::Node *member = bed.linkUp(alice, bob);
        QVERIFY(member);
        const qint32 size = qint32(content.size());
        // The partial file must be on disk before the download is asked for, since its length
        // decides the offset. With partial at 0 no file is written and the transfer starts at the
        // beginning.
        if (partial)
            writeFile(partialOf(alice, QStringLiteral("big.bin"), size, bob->settings().machine_id),
                      content.left(partial));

        QVERIFY(askOverLink(alice, member, QStringLiteral("big.bin"), size));
        ReportModel &downloads = alice->downloads().list();
        QTRY_COMPARE(statusOf(downloads, QStringLiteral("big.bin")), Downloads::Completed);
        QCOMPARE(fileBytes(downloaded(alice, QStringLiteral("big.bin"))), content);
        // The temporary file must be gone after completion. Left behind, it would be there for a
        // later download of the same file to resume from.
        QVERIFY(!QFile::exists(partialOf(alice, QStringLiteral("big.bin"), size, bob->settings().machine_id)));

        // On bob's side it is an upload like any other, to the link's user.
        ReportModel &uploads = bob->uploads().list();
        // The two sides finish independently: alice may have the whole file before bob has closed
        // his row, so his status needs a wait of its own.
        QTRY_COMPARE(statusOf(uploads, QStringLiteral("big.bin")), QStringLiteral("Done"));
        QCOMPARE(rowNamed(uploads, QStringLiteral("big.bin"))->cells.value(UploadService::UserCell),
                 QStringLiteral("alice"));
        QTRY_COMPARE(bob->uploads().statusText(), QStringLiteral("0 uploads"));
    }

    // bob is the real node here and carl a set of sockets, so that what the private side sends on
    // the link and on its deliveries can be read byte by byte.
    void theMemberSideSpeaksExactly()
    {
        TestBed bed;
        Timings timings = bed.timings();
        timings.transferWait = 10000; // a delivery stalled on purpose holds its upload
        bed.setTimings(timings);
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        // One upload at a time, so that a single stalled delivery is enough to make the next
        // request meet the limit.
        bob->settings().max_up = 1;
        const QByteArray small = randomBytes(1000, 3);
        // 24 MiB is meant to be more than the socket buffers on both ends take in. Once carl stops
        // reading, bob cannot finish sending and the upload stays active.
        const QByteArray large = randomBytes(24 * 1024 * 1024, 4);
        writeFile(bob->settings().shared_folder + QStringLiteral("small.bin"), small);
        writeFile(bob->settings().shared_folder + QStringLiteral("large.bin"), large);
        RawPublicCopy carl;
        QVERIFY(carl.listen(bed));
        QVERIFY(carl.invite(bob));
        QVERIFY(carl.linked(bob));

        // A delivery from an offset: the count, then the rest of the file.
        std::unique_ptr<RawPeer> first = carl.ask("small.bin");
        QVERIFY(first);
        first->send("<F>\\small.bin</F><Z>600</Z>");
        // The count is what remains, not the size of the file: 1000 bytes from offset 600 leave
        // 400. The connection closes after them, which ends the read.
        QCOMPARE(first->readUntilClosed(), countOf(400) + small.mid(600));
        QTRY_COMPARE(statusOf(bob->uploads().list(), QStringLiteral("small.bin")), QStringLiteral("Done"));
        QCOMPARE(rowNamed(bob->uploads().list(), QStringLiteral("small.bin"))->cells.value(UploadService::UserCell),
                 QStringLiteral("carl"));

        // One delivery sending, at max_up 1: the next request is refused.
        std::unique_ptr<RawPeer> held = carl.ask("large.bin");
        QVERIFY(held);
        held->send("<F>\\large.bin</F><Z>0</Z>");
        QCOMPARE(held->readExactly(4), countOf(qint32(large.size())));
        // Must come before the next request: while carl reads on, the upload could end and free
        // the only place.
        held->stopReading();
        QTRY_COMPARE(bob->uploads().statusText(), QStringLiteral("1 uploads"));
        carl.link->send("<ULF><c>small.bin</c>");
        // The refusal comes over the link itself, as no delivery exists that could carry it. The
        // check after it gives bob 200 ms to show that he does not connect all the same.
        QCOMPARE(carl.link->readExactly(5), QByteArray("<ZAX>"));
        QVERIFY(!carl.deliveries.next(200));

        held->resumeReading();
        // The four bytes of the count were read before the pause, so exactly the file's length is
        // left. It shows that the refused request did not disturb the transfer that was running.
        QCOMPARE(held->readUntilClosed(10000).size(), large.size());
        QTRY_COMPARE(bob->uploads().statusText(), QStringLiteral("0 uploads"));
    }

    // Each row is a request that must yield no byte. The files named in the first, third and
    // fourth rows are created by the test, so a refusal there is not just a file that cannot be
    // found.
    void aDeliveryServesNothingOutsideItsFolder_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("up and out") << QByteArray("<F>\\..\\..\\outside.txt</F><Z>0</Z>");
        QTest::newRow("absolute") << QByteArray("<F>/etc/passwd</F><Z>0</Z>");
        QTest::newRow("link out of the folder") << QByteArray("<F>\\out.txt</F><Z>0</Z>");
        QTest::newRow("private, never granted") << QByteArray("<F>\\diary.txt*</F><Z>0</Z>");
        QTest::newRow("missing") << QByteArray("<F>\\nothing.bin</F><Z>0</Z>");
        QTest::newRow("garbage") << QByteArray("\x01\xfe</Z>");
    }
    void aDeliveryServesNothingOutsideItsFolder()
    {
        QFETCH(QByteArray, request);
        TestBed bed;
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        const QString outside = bed.root() + QStringLiteral("/outside.txt");
        writeFile(outside, 10);
        // A link inside the shared folder that points outside it: the path looks harmless as text,
        // and only following it shows where it leads.
        QVERIFY(QFile::link(outside, bob->settings().shared_folder + QStringLiteral("out.txt")));
        const QString privateFolder = bed.root() + QStringLiteral("/private/");
        QVERIFY(QDir().mkpath(privateFolder));
        writeFile(privateFolder + QStringLiteral("diary.txt"), 10);
        bob->settings().private_folder = privateFolder;
        bob->settings().passw = QStringLiteral("secret");
        RawPublicCopy carl;
        QVERIFY(carl.listen(bed));
        QVERIFY(carl.invite(bob));
        QVERIFY(carl.linked(bob));

        // The name asked for on the link only brings the delivery about. x.txt was not created,
        // yet bob connects and announces it; which file is served depends on the request sent on
        // the delivery.
        std::unique_ptr<RawPeer> delivery = carl.ask("x.txt");
        QVERIFY(delivery);
        delivery->send(request);
        // The read ends when bob closes, and an empty result means that not even a count was sent.
        // The list below has no row either, so a refused request leaves no trace among the
        // uploads.
        QCOMPARE(delivery->readUntilClosed(), QByteArray());
        QCOMPARE(bob->uploads().list().count(), 0);
    }

    // Marks the clients as used by hand instead of making that many links. A nonzero Mark is
    // enough for the pool to pass a client over.
    void aFullLinkPoolAnswersBusy()
    {
        TestBed bed;
        Node *bob = bed.addNode(BobAddress, QStringLiteral("bob"));
        RawPublicCopy carl;
        QVERIFY(carl.listen(bed));
        bob->goClick();
        QTRY_VERIFY(bob->listeners().isListening(Port::Control));
        for (PeerSocket *client : bob->linkPool().connections())
            client->Mark = 66; // all ten in use
        QVERIFY(carl.invite(bob));
        // invite has already read the poll, so this is the reply to "<AJI>": bob names himself
        // again and says "<LLA>" on the poll connection, then closes it. No link attempt may
        // follow.
        QCOMPARE(carl.poll->readUntilClosed(), "<" + bob->settings().machine_id.toLatin1() + "><LLA>");
        QVERIFY(!carl.linkListener.next(200));
    }

    // The mirror of the member-side case: alice is the real node and dave the raw one. One
    // download goes through refusal, delivery, stop and resume, each step starting from the state
    // the last one left.
    void thePublicSideAsksRetriesAndResumesExactly()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        RawMember dave;
        QVERIFY(dave.join(bed, alice));
        const QByteArray content = randomBytes(200 * 1000, 9);
        const qint32 size = qint32(content.size());
        ReportModel &list = alice->downloads().list();
        const QByteArray ask = "<ULF><c>f.bin</c>";

        QVERIFY(askOverLink(alice, dave.node, QStringLiteral("f.bin"), size));
        QCOMPARE(statusOf(list, QStringLiteral("f.bin")), Downloads::Connecting);
        // The exact length is read, so the request sent again after the refusal cannot be mistaken
        // for a second copy of this one.
        QCOMPARE(dave.link.readExactly(ask.size()), ask);

        // Refused: the row waits and asks again after the retry interval.
        dave.link.send("<ZAX>");
        QTRY_COMPARE(statusOf(list, QStringLiteral("f.bin")), Downloads::Queued);
        QCOMPARE(dave.link.readExactly(ask.size()), ask);

        // The delivery names the file in any letter case; half of it comes.
        std::unique_ptr<RawPeer> delivery = RawMember::deliver(bed, DaveAddress, "<c>F.BIN</c>");
        QVERIFY(delivery);
        // alice answers the announcement with her own spelling of the name, "f.bin", and offset 0,
        // as there is no partial file yet.
        const QByteArray firstAsk = "<F>\\f.bin</F><Z>0</Z>";
        QCOMPARE(delivery->readExactly(firstAsk.size()), firstAsk);
        const qint32 half = size / 2;
        // The count promises 200,000 bytes and 100,000 follow, which keeps the row downloading at
        // 50 percent until the test stops it.
        delivery->send(countOf(size) + content.left(half));
        const QString partial = partialOf(alice, QStringLiteral("f.bin"), size, QString::fromLatin1(RawId));
        // Waits for the bytes to be on disk before the stop; a stop that came earlier could leave
        // a shorter partial file and change the offset expected below.
        QTRY_COMPARE(QFileInfo(partial).size(), qint64(half));
        QTRY_COMPARE(statusOf(list, QStringLiteral("f.bin")), Downloads::Downloading);
        QTRY_COMPARE(rowNamed(list, QStringLiteral("f.bin"))->cells.value(Downloads::PercentCell), QStringLiteral("50"));

        // Stopped: the connection goes, the partial file stays as it came.
        alice->downloads().ztopClick(rowNamed(list, QStringLiteral("f.bin"))->id);
        QVERIFY(delivery->waitForClosed());
        QTRY_COMPARE(statusOf(list, QStringLiteral("f.bin")), Downloads::Stoped);
        QCOMPARE(fileBytes(partial), content.left(half));

        // Resumed: asked again over the link, and from the partial length.
        alice->downloads().ResumClick(rowNamed(list, QStringLiteral("f.bin"))->id);
        QCOMPARE(dave.link.readExactly(ask.size()), ask);
        delivery = RawMember::deliver(bed, DaveAddress, "<c>f.bin</c>");
        QVERIFY(delivery);
        // The offset is the length of the partial file, so the request reads "<Z>100000</Z>". The
        // delivery then counts only the remaining 100,000 bytes.
        const QByteArray resumeAsk = "<F>\\f.bin</F><Z>" + QByteArray::number(half) + "</Z>";
        QCOMPARE(delivery->readExactly(resumeAsk.size()), resumeAsk);
        delivery->send(countOf(size - half) + content.mid(half));
        QTRY_COMPARE(statusOf(list, QStringLiteral("f.bin")), Downloads::Completed);
        // Compares the whole content, not just its length: a second half written at the wrong
        // place would give the right size with the wrong bytes.
        QCOMPARE(fileBytes(downloaded(alice, QStringLiteral("f.bin"))), content);
    }

    // A member's folder: its listings over the link, its files asked for one
    // at a time (a refusal names no file), each saved in its folder, two
    // files of one name in two folders kept apart by their relative names.
    void aMembersFolderComesOneFileAtATime()
    {
        TestBed bed;
        Timings timings = bed.timings();
        timings.transferWait = 10000; // the test holds a request unanswered a while
        bed.setTimings(timings);
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        RawMember dave;
        QVERIFY(dave.join(bed, alice));
        // Reads the listing request and answers it in one step. A QCOMPARE that fails in here
        // returns from the lambda alone, so the test is marked as failed but carries on to its
        // next line.
        const auto answerListing = [&](const QByteArray &path, const QByteArray &lines) {
            const QByteArray asked = "<XPL>" + path + "</XPL>";
            QCOMPARE(dave.link.readExactly(asked.size()), asked);
            dave.link.send("<ix>" + RawId + "</ix>\r\n" + lines + "<tzzend>");
        };
        alice->linkHost().exploreKKClick(dave.node);
        answerListing("\\", "<d>Album\r\n");
        Explorer &explorer = alice->explorer();
        RecordTree::Node *root = explorer.newestRootOf(*dave.node);
        QVERIFY(root);
        // Both conditions are needed: the click below takes the first child, and the listing must
        // be closed before another may go out on the link.
        QTRY_VERIFY(root->rec.ListingDone && !root->children.empty());
        explorer.downloadFolderClick(root->children.front().get());
        // A folder's file is asked for as soon as its listing came; the walk goes on.
        const QByteArray first = "<ULF><c>Album/cover.jpg</c>";
        const QByteArray second = "<ULF><c>Album/CD1/cover.jpg</c>";
        // Folder lines start with "<d>" and file lines with "<f>", the size after "<|>". The sizes
        // 5 and 6 match "front" and "inside", so each file can be told by its length as well as
        // its bytes.
        answerListing("\\Album\\", "<d>CD1\r\n<f>cover.jpg<|>5\r\n");
        QCOMPARE(dave.link.readExactly(first.size()), first);
        answerListing("\\Album\\CD1\\", "<f>cover.jpg<|>6\r\n");

        // Both rows start; the second is not asked for until the first is answered.
        ReportModel &list = alice->downloads().list();
        QTRY_COMPARE(list.count(), 2);
        // Asks for one byte and gives it 200 ms: an empty result shows that the second request is
        // being held back.
        QCOMPARE(dave.link.readExactly(1, 200), QByteArray());

        std::unique_ptr<RawPeer> delivery = RawMember::deliver(bed, DaveAddress, "<c>Album/cover.jpg</c>");
        QVERIFY(delivery);
        const QByteArray request = "<F>\\Album\\cover.jpg</F><Z>0</Z>";
        QCOMPARE(delivery->readExactly(request.size()), request);
        delivery->send(countOf(5) + "front");
        QTRY_COMPARE(statusOf(list, QStringLiteral("Album/cover.jpg")), Downloads::Completed);
        QCOMPARE(fileBytes(downloaded(alice, QStringLiteral("Album/cover.jpg"))), QByteArray("front"));

        // The delivery answered the first: the second goes, and a refusal is its own.
        QCOMPARE(dave.link.readExactly(second.size()), second);
        dave.link.send("<ZAX>");
        // "<ZAX>" carries no name, so it counts for the one request that is open. The first row
        // must stay completed, which the next line checks.
        QTRY_COMPARE(statusOf(list, QStringLiteral("Album/CD1/cover.jpg")), Downloads::Queued);
        QCOMPARE(statusOf(list, QStringLiteral("Album/cover.jpg")), Downloads::Completed);
        QCOMPARE(dave.link.readExactly(second.size()), second); // its retry
        delivery = RawMember::deliver(bed, DaveAddress, "<c>Album/CD1/cover.jpg</c>");
        QVERIFY(delivery);
        const QByteArray secondRequest = "<F>\\Album\\CD1\\cover.jpg</F><Z>0</Z>";
        QCOMPARE(delivery->readExactly(secondRequest.size()), secondRequest);
        delivery->send(countOf(6) + "inside");
        QTRY_COMPARE(statusOf(list, QStringLiteral("Album/CD1/cover.jpg")), Downloads::Completed);
        QCOMPARE(fileBytes(downloaded(alice, QStringLiteral("Album/CD1/cover.jpg"))), QByteArray("inside"));
        // With both files complete nothing more may be asked for; a further byte would mean a
        // retry still running for a finished row.
        QCOMPARE(dave.link.readExactly(1, 200), QByteArray());
    }

    void aDeliveryNobodyAskedForIsRefused_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("logged");
        QTest::newRow("from another address") << QStringLiteral("127.0.0.6") << QByteArray("<c>f.bin</c>") << false;
        QTest::newRow("a name without a row") << DaveAddress << QByteArray("<c>g.bin</c>") << true;
        // The length is given because the bytes start with a zero, at which a plain C string would
        // end. Four bytes are meant: 00, FF, "<" and "c".
        QTest::newRow("garbage") << DaveAddress << QByteArray("\x00\xff<c", 4) << false;
        QTest::newRow("no name") << DaveAddress << QByteArray("<c></c>") << false;
        // 5000 bytes with no closing tag: the public copy has to give up at some length and close,
        // or it would go on collecting.
        QTest::newRow("a name too long") << DaveAddress << QByteArray(5000, 'a') << false;
    }
    // A row for f.bin is waiting throughout, so each refusal is tested against a real open
    // request. The row must still be waiting afterwards, with no partial file begun.
    void aDeliveryNobodyAskedForIsRefused()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, first);
        QFETCH(bool, logged);
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        RawMember dave;
        QVERIFY(dave.join(bed, alice));
        QVERIFY(askOverLink(alice, dave.node, QStringLiteral("f.bin"), 100));
        // Taken after the download was asked for, so that only what the delivery adds to the log
        // is counted.
        const int logLines = alice->log().entries().size();

        std::unique_ptr<RawPeer> delivery = RawMember::deliver(bed, from, first);
        QVERIFY(delivery);
        // alice sends nothing back, not even the request for a file, and closes. Once the close
        // has been seen, her decision is made and the state can be compared.
        QCOMPARE(delivery->readUntilClosed(), QByteArray());
        QCOMPARE(statusOf(alice->downloads().list(), QStringLiteral("f.bin")), Downloads::Connecting);
        QVERIFY(!QFile::exists(partialOf(alice, QStringLiteral("f.bin"), 100, QString::fromLatin1(RawId))));
        if (logged) {
            // Only an announcement from the member's own address with a well-formed name gets a
            // log line. The others must leave the log at its old length.
            QTRY_COMPARE(alice->log().entries().size(), logLines + 1);
            QCOMPARE(alice->log().entries().constLast().lines, QStringList{QStringLiteral("a download item removed !!!!")});
            QCOMPARE(alice->log().entries().constLast().colour, LogColour::White);
        } else {
            QCOMPARE(alice->log().entries().size(), logLines);
        }
    }
};

QTEST_GUILESS_MAIN(TestLinkTransfer)
#include "tst_linktransfer.moc"
