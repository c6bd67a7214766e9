#include "app/core/Node.h"
#include "chat/core/InfoCard.h"
#include "chat/core/InfoRequest.h"
#include "net/core/Ports.h"
#include "net/core/TaggedText.h"
#include "net/core/UsersTree.h"
#include "testbed/RawPeer.h"
#include "testbed/TestBed.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
const QString Alice = QStringLiteral("127.0.1.2");
const QString Bob = QStringLiteral("127.0.1.3");
const QString BobId = QStringLiteral("3F0000B0B0");
} // namespace

class TestInfoCard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theCardCarriesTheSettingsInOrder()
    {
        Settings s;
        s.name = QStringLiteral("Ann Lee");
        s.country = QStringLiteral("Wales");
        s.lang = QStringLiteral("cy, en");
        s.e_mail = QStringLiteral("ann@example.org");
        s.h_page = QStringLiteral("https://ann.example.org/");
        s.interests = QStringLiteral("harps");
        QCOMPARE(InfoCard::info_card_text(s),
                 QByteArray("#%#Ann Lee$1Wales$2cy, en$3ann@example.org$4https://ann.example.org/$5harps$6"));
    }

    void readingACard_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<QByteArray>>("fields"); // name, country, lang, e-mail, home page, interests
        QTest::newRow("control port") << QByteArray("#%#Ann$1Wales$2cy$3a@b.c$4http://x.y/$5harps$6") << 4
                                      << QList<QByteArray>{"Ann", "Wales", "cy", "a@b.c", "http://x.y/", "harps"};
        QTest::newRow("link") << QByteArray("<INF>Ann$1Wales$2cy$3a@b.c$4http://x.y/$5harps$6") << 6
                              << QList<QByteArray>{"Ann", "Wales", "cy", "a@b.c", "http://x.y/", "harps"};
        QTest::newRow("empty name") << QByteArray("#%#$1Wales$2cy$3$4$5$6") << 4
                                    << QList<QByteArray>{"", "Wales", "cy", "", "", ""};
        // "$3" inside the country field: the fields after it shift.
        QTest::newRow("a marker inside a field") << QByteArray("#%#Ann$1We$3st$2cy$3a@b.c$4h$5i$6") << 4
                                                 << QList<QByteArray>{"Ann", "We$3st", "", "st$2cy$3a@b.c", "h", "i"};
        QTest::newRow("cut after the country") << QByteArray("#%#Ann$1Wales$2c") << 4
                                               << QList<QByteArray>{"Ann", "Wales", "", "", "", ""};
    }
    void readingACard()
    {
        QFETCH(QByteArray, card);
        QFETCH(int, first);
        QFETCH(QList<QByteArray>, fields);
        const InfoCard::Fields f = InfoCard::read(card, first);
        QCOMPARE((QList<QByteArray>{f.name, f.country, f.lang, f.e_mail, f.h_page, f.interests}), fields);
    }

    void linkTargets_data()
    {
        QTest::addColumn<QByteArray>("homePage");
        QTest::addColumn<QString>("target");
        QTest::newRow("http") << QByteArray("http://ann.example.org/") << QStringLiteral("http://ann.example.org/");
        QTest::newRow("https") << QByteArray("HTTPS://ann.example.org/a") << QStringLiteral("https://ann.example.org/a");
        QTest::newRow("a file") << QByteArray("file:///etc/passwd") << QString();
        QTest::newRow("a program") << QByteArray("C:\\\\evil.exe") << QString();
        QTest::newRow("script") << QByteArray("javascript:alert(1)") << QString();
        QTest::newRow("no host") << QByteArray("http://") << QString();
    }
    void linkTargets()
    {
        QFETCH(QByteArray, homePage);
        QFETCH(QString, target);
        QCOMPARE(InfoCard::homePageTarget(homePage).toString(), target);
        QCOMPARE(InfoCard::mailTarget("ann@example.org", QStringLiteral("bob")).toString(),
                 QStringLiteral("mailto:ann@example.org?subject=Orvane-User(bob)"));
        // What the peer wrote stays the address: no extra headers or attachments.
        const QUrl sneaky = InfoCard::mailTarget("ann@example.org?attach=/etc/passwd&cc=x@y.z", QStringLiteral("bob"));
        QCOMPARE(sneaky.query(), QStringLiteral("subject=Orvane-User(bob)"));
        QVERIFY(sneaky.path().contains(QStringLiteral("attach")));
    }

    void aCopyAnswersTheCardToAKnownUserOnly()
    {
        TestBed bed;
        Node *node = bed.addNode(Alice);
        node->settings().name = QStringLiteral("Al");
        node->goClick();
        node->users().AddUserNode({Bob, QStringLiteral("bob"), QString(), 1, QStringLiteral("#"), BobId, QString()});
        const quint16 port = portNumber(Port::Control, bed.portOffset());
        const QByteArray card = InfoCard::info_card_text(node->settings());
        QVERIFY(card.startsWith("#%#Al$1"));

        RawPeer bob(Bob);
        QVERIFY(bob.connectTo(Alice, port));
        bob.send(TaggedText::IdentityPrefix(BobId.toLatin1(), "<INF>"));
        QCOMPARE(bob.readExactly(card.size()), card);
        QVERIFY(!bob.waitForClosed(100)); // the asker closes

        for (const QString &from : {QStringLiteral("127.0.1.4"), Bob}) {
            RawPeer stranger(from);
            QVERIFY(stranger.connectTo(Alice, port));
            // Bob's identifier from another address, or an unknown one from Bob's.
            stranger.send(TaggedText::IdentityPrefix(from == Bob ? "3F0000FFFF" : BobId.toLatin1(), "<INF>"));
            QCOMPARE(stranger.readUntilClosed(), QByteArray());
        }
    }

    void theRequestGathersACardSentInPieces()
    {
        TestBed bed;
        Node *node = bed.addNode(Alice);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress(Bob), portNumber(Port::Control, bed.portOffset())));
        InfoRequest request(node->context(), QStringLiteral("bob"), Bob);
        QSignalSpy statuses(&request, &InfoRequest::statusChanged);
        QSignalSpy cards(&request, &InfoRequest::cardReceived);
        request.start();
        QVERIFY(peer.waitForNewConnection(5000));
        QTcpSocket *socket = peer.nextPendingConnection();
        QTRY_COMPARE(socket->bytesAvailable(), qint64(17));
        QCOMPARE(socket->readAll(), TaggedText::IdentityPrefix(node->settings().machine_id.toLatin1(), "<INF>"));
        QTRY_COMPARE(request.status(), QStringLiteral("Waiting for user info ..."));
        socket->write("#%#Bob$1Wales$2cy$3b@ex");
        socket->flush();
        socket->write("ample.org$4http://b.example/$5tea$6");
        QTRY_COMPARE(cards.size(), 1);
        const auto f = cards.constFirst().constFirst().value<InfoCard::Fields>();
        QCOMPARE(f.e_mail, QByteArray("b@example.org"));
        QCOMPARE(f.interests, QByteArray("tea"));
        QCOMPARE(request.status(), QStringLiteral("bob - info."));
        // The peer closes after answering: the card stays what the window says.
        QSignalSpy ended(&request, &InfoRequest::ended);
        socket->close();
        QVERIFY(ended.wait(5000));
        QCOMPARE(request.status(), QStringLiteral("bob - info."));
        QCOMPARE(statuses.first().constFirst().toString(), QStringLiteral("Connecting ..."));
    }

    void statusesWhenNoCardComes_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("nobody listens") << QStringLiteral("none")
                                        << QStringList{"Connecting ...", "Connection error !", "Connection-Time-Out ..."};
        QTest::newRow("closes without answering")
            << QStringLiteral("closes")
            << QStringList{"Connecting ...", "Waiting for user info ...", "Connection-Time-Out ..."};
        QTest::newRow("stays silent") << QStringLiteral("silent")
                                      << QStringList{"Connecting ...", "Waiting for user info ..."};
    }
    void statusesWhenNoCardComes()
    {
        QFETCH(QString, peer);
        QFETCH(QStringList, statuses);
        TestBed bed;
        Node *node = bed.addNode(Alice);
        QTcpServer server;
        if (peer != QLatin1String("none"))
            QVERIFY(server.listen(QHostAddress(Bob), portNumber(Port::Control, bed.portOffset())));
        connect(&server, &QTcpServer::newConnection, &server, [&server, peer] {
            QTcpSocket *s = server.nextPendingConnection();
            if (peer == QLatin1String("closes"))
                connect(s, &QTcpSocket::readyRead, s, [s] { s->close(); });
        });
        InfoRequest request(node->context(), QStringLiteral("bob"), Bob);
        request.setTickInterval(40);
        QSignalSpy changes(&request, &InfoRequest::statusChanged);
        QSignalSpy ended(&request, &InfoRequest::ended);
        request.start();
        // Ten ticks end the exchange whatever happened.
        QVERIFY(ended.wait(5000));
        QStringList seen;
        for (const QList<QVariant> &c : changes)
            seen << c.constFirst().toString();
        QCOMPARE(seen, statuses);
    }
};

QTEST_GUILESS_MAIN(TestInfoCard)
#include "tst_infocard.moc"
