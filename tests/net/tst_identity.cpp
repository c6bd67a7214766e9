#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/Presence.h"
#include "net/core/UsersTree.h"
#include "share/core/Explorer.h"
#include "testbed/Files.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"
#include "transfer/core/DownloadNames.h"
#include "transfer/core/Downloads.h"
#include "transfer/core/ResumeRecords.h"

#include <QTest>

namespace {

const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
const QString Mallory = QStringLiteral("127.0.1.4");

QByteArray greeting(const QByteArray &tag, const QByteArray &nick, const QByteArray &id)
{
    return "<oRv>" + tag + nick + "<1>44</1><2>hi</2><3>" + id + "</3><4>#</4>";
}

// Sends a greeting from `from` and reads the answer; the connection closes
// when this returns, as a greeter's does.
QByteArray greetFrom(const TestBed &bed, Node *node, const QString &from, const QByteArray &text)
{
    RawPeer peer(from);
    if (!peer.connectTo(node->state().OwnAddress(), portNumber(Port::Control, bed.portOffset())))
        return {};
    peer.send(text);
    return peer.readUntil("</4>");
}

int countContaining(Node *node, const QString &part)
{
    return int(logTexts(node).filter(part).size());
}

} // namespace

class TestIdentity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Mallory greets alice with bob's identifier from her own address while
    // bob is on line. Alice holds a partial download of bob's file from an
    // earlier run: it must come from bob, never from mallory.
    void aClaimWhileTheOwnerAnswersIsRefused()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        Node *bob = bed.addNode(Bob, QStringLiteral("bob"));
        const QByteArray bobId = bob->settings().machine_id.toLatin1();
        const QByteArray content = randomBytes(300 * 1024 + 7, 20);
        writeFile(bob->settings().shared_folder + QStringLiteral("x.bin"), content);
        writeFile(alice->settings().shared_folder + QStringLiteral("a.txt"), QByteArray("a"));

        const QString temp = DownloadNames::tempName(qint32(content.size()), bob->settings().machine_id,
                                                     QStringLiteral("x.bin"));
        writeFile(alice->settings().downloads_folder + temp, content.left(100 * 1024));
        QVERIFY(ResumeRecords(alice->config().iniPath()).write(temp, "\\x.bin", Bob));
        alice->downloads().LoadResumeList();

        // Mallory would serve her own bytes to whoever asks her.
        RawListener malloryUploads;
        QVERIFY(malloryUploads.listenOn(Mallory, portNumber(Port::Transfer, bed.portOffset())));

        alice->goClick();
        bob->goClick();
        QTRY_VERIFY(alice->listeners().isListening(Port::Control) && bob->listeners().isListening(Port::Control));
        // Bob never greeted alice in this run; his download waits for him.
        QVERIFY(!alice->users().FindUserNode(bob->settings().machine_id));

        const QByteArray answer = greetFrom(bed, alice, Mallory, greeting("<NIK>", "bob", bobId));
        QVERIFY(answer.startsWith("<oRv><NIK>alice"));

        const QString claimed = QStringLiteral("Identifier claimed from 127.0.1.4 as 'bob' while it still answers at 127.0.1.3");
        QTRY_COMPARE(countContaining(alice, claimed), 1);
        // The probe talked to bob himself: he is known at his own address.
        RecordTree::Node *node = alice->users().FindUserNode(bob->settings().machine_id);
        QVERIFY(node);
        QCOMPARE(node->rec.Address, Bob);

        // His download resumes from him and ends with his bytes.
        const QString done = alice->settings().downloads_folder + QStringLiteral("x.bin");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(done), 10000);
        QCOMPARE(fileBytes(done), content);
        QVERIFY(!malloryUploads.next(0));

        // Bob, from his own address, is still served alice's listing.
        RecordTree::Node *aliceAtBob = bob->users().FindUserNode(alice->settings().machine_id);
        QVERIFY(aliceAtBob);
        bob->explorer().exploreAAClick(aliceAtBob);
        QTRY_COMPARE(bob->explorer().list().count(), 1);
        QCOMPARE(bob->explorer().list().rowAt(0)->caption, QStringLiteral("a.txt"));

        // Mallory's requests under bob's identifier are a stranger's.
        RawPeer request(Mallory);
        QVERIFY(request.connectTo(Alice, portNumber(Port::Control, bed.portOffset())));
        request.send("<" + bobId + "><INF>");
        QVERIFY(request.waitForClosed());
        QCOMPARE(request.readUntilClosed(100), QByteArray());

        // The same claim again is refused without asking bob or logging.
        greetFrom(bed, alice, Mallory, greeting("<NIK>", "bob", bobId));
        QVERIFY(!alice->presence().claims().probing(bob->settings().machine_id));
        QCOMPARE(node->rec.Address, Bob);
        QCOMPARE(countContaining(alice, claimed), 1);
    }

    // Whether a known identifier moves to the address that now greets with
    // it. Nothing listens at the old address; a peer that polls us but that
    // we cannot reach is judged by whether it has gone quiet.
    void anIdentifierMovesOnlyOnceItsOldAddressIsGone_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<int>("missedCycles");
        QTest::addColumn<bool>("moves");
        QTest::newRow("reachable, old address silent") << QByteArray("<NIK>") << 0 << true;
        QTest::newRow("reaches us, still polling") << QByteArray("<NIC>") << 1 << false;
        QTest::newRow("reaches us, gone quiet") << QByteArray("<NIC>") << 2 << true;
    }
    void anIdentifierMovesOnlyOnceItsOldAddressIsGone()
    {
        QFETCH(QByteArray, tag);
        QFETCH(int, missedCycles);
        QFETCH(bool, moves);
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY(alice->listeners().isListening(Port::Control));
        const QByteArray id = "3F0000BEEF";
        QVERIFY(!greetFrom(bed, alice, Bob, greeting(tag, "bob", id)).isEmpty());
        RecordTree::Node *node = nullptr;
        QTRY_VERIFY((node = alice->users().FindUserNode(QString::fromLatin1(id))));
        node->rec.MissCount = quint8(missedCycles);

        QVERIFY(!greetFrom(bed, alice, Mallory, greeting(tag, "bob2", id)).isEmpty());
        QTRY_VERIFY(!alice->presence().claims().probing(QString::fromLatin1(id)));
        node = alice->users().FindUserNode(QString::fromLatin1(id));
        QVERIFY(node);
        QCOMPARE(node->rec.Address, moves ? Mallory : Bob);
        QCOMPARE(node->text, moves ? QStringLiteral("bob2") : QStringLiteral("bob"));
        QCOMPARE(countContaining(alice, QStringLiteral("Identifier claimed from 127.0.1.4")), moves ? 0 : 1);
        QCOMPARE(alice->users().online()->children.size(), size_t(2));
    }

    // Nobody takes the own identifier: neither by greeting this copy nor by
    // answering its greeting.
    void theOwnIdentifierIsNeverTaken()
    {
        TestBed bed;
        Node *alice = bed.addNode(Alice, QStringLiteral("alice"));
        alice->goClick();
        QTRY_VERIFY(alice->listeners().isListening(Port::Control));
        const QByteArray ownId = alice->settings().machine_id.toLatin1();

        QVERIFY(!greetFrom(bed, alice, Mallory, greeting("<NIK>", "alice", ownId)).isEmpty());
        QTRY_COMPARE(countContaining(alice, QStringLiteral("The own identifier ") + QString::fromLatin1(ownId)
                                                + QStringLiteral(" was claimed from 127.0.1.4: ignored")),
                     1);

        // Alice greets mallory, who answers with alice's identifier.
        RawListener mallory;
        QVERIFY(mallory.listenOn(Mallory, portNumber(Port::Control, bed.portOffset()) ));
        alice->greeter().greet(Mallory);
        std::unique_ptr<RawPeer> greeted = mallory.next();
        QVERIFY(greeted);
        QVERIFY(greeted->readUntil("</4>").startsWith("<oRv><NIK>alice"));
        greeted->send(greeting("<NIK>", "alice", ownId));
        QVERIFY(greeted->waitForClosed());

        const RecordTree::Node *own = alice->users().FindUserNode(QString::fromLatin1(ownId));
        QCOMPARE(own, alice->users().online()->children.front().get());
        QCOMPARE(own->rec.Address, Alice);
        QCOMPARE(own->image, int(UsersTree::OwnStatus));
        QCOMPARE(alice->users().online()->children.size(), size_t(1));
    }
};

QTEST_MAIN(TestIdentity)
#include "tst_identity.moc"
