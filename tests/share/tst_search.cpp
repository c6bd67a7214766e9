/*
 * Tests the asking side of a file search, from sending the keyword to showing, downloading from,
 * stopping and saving the results. One test runs whole nodes against each other. Most others put a
 * plain listening socket in the place of the answering user, so that the request can be read byte
 * for byte and the answer cut at chosen points. In those, a helper builds the asking node and the
 * listener, a second starts the search and waits for the request, and the test then writes answer
 * lines and compares the sorted rows. Everything runs on one thread, so nothing arrives until a
 * wait turns the event loop.
 */
#include "net/core/Greeter.h"
#include "net/core/Greeting.h"
#include "net/core/Listeners.h"
#include "net/core/Ports.h"
#include "net/core/UsersTree.h"
#include "share/core/Search.h"
#include "transfer/core/Downloads.h"
#include "testbed/Files.h"
#include "testbed/TestBed.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

const QString AliceAddress = QStringLiteral("127.0.1.2");
const QString DaveAddress = QStringLiteral("127.0.0.3");
// Ten characters long, and the cuts in resultsArriveInPieces_data count on that.
const QString DaveId = QStringLiteral("3F0000DA7E");

// What a user sees of a row, and what it holds for a download.
QStringList rows(Search &search)
{
    QStringList out;
    ReportModel &list = search.list();
    for (int i = 0; i < list.count(); ++i) {
        const ReportModel::Row *r = list.rowAt(i);
        // value() gives an empty string for a missing cell, so an incomplete row shows up as a
        // failed comparison instead of an assertion.
        out << QStringList{r->caption, r->cells.value(0), r->cells.value(1), r->rec.Host, r->rec.OwnerId,
                           QString::number(r->image)}
                   .join(QLatin1Char('|'));
    }
    // Answers come in no fixed order, so rows are sorted by character code. Capitals go first:
    // "SONG two.ogg" stands before "music\Song One.mp3", and expected lists must be written in
    // that order.
    std::sort(out.begin(), out.end());
    return out;
}

// dave: a copy made of a listening socket on the control port, so that the
// test writes his answer piece by piece.
struct FakeAnswerer {
    QTcpServer server;
    // Owned by the server. QPointer turns null if the socket is deleted, and a later connection
    // takes the place of an earlier one.
    QPointer<QTcpSocket> socket;
    // Grows over the object's whole life and is never cleared between requests.
    QByteArray received;

    bool listen(int portOffset)
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
        });
        // Binding to dave's own loopback address, not to all of them, leaves the same port number
        // free for nodes on other addresses. Returns false if the port can't be had.
        return server.listen(QHostAddress(DaveAddress), portNumber(Port::Control, portOffset));
    }
};

} // namespace

// QtTest runs the private slots as tests and takes rows from the slot of the same name ending in
// _data. The helpers sit in the plain private section so that they aren't run. Each test makes its
// own bed, so no state passes from one to the next.
class TestSearch : public QObject
{
    Q_OBJECT
private:
    static QByteArray line(const QByteArray &path, const QByteArray &size)
    {
        // One result as it goes over the wire, for example <i>3F0000DA7E</i><f>b.mp3</f><z>5</z>
        // and then CR LF.
        return "<i>" + DaveId.toLatin1() + "</i><f>" + path + "</f><z>" + size + "</z>\r\n";
    }
    static QString row(const QString &path, const QString &size)
    {
        // The text rows() gives for one of dave's results. Its field order and the closing image
        // number must stay in step with rows().
        return path + QStringLiteral("|") + size + QStringLiteral("|dave|") + DaveAddress + QLatin1Char('|') + DaveId
            + QStringLiteral("|24");
    }

    // alice knows dave (status 1); her searches live `searchLifetimeMs`.
    static Node *aliceWithDave(TestBed &bed, FakeAnswerer &dave, int searchLifetimeMs = 30000)
    {
        // The default lifetime of 30 s outlasts the 5 s waits in the tests, so a search doesn't
        // expire halfway through one that isn't about expiry.
        Timings timings = bed.timings();
        timings.searchLifetime = searchLifetimeMs;
        bed.setTimings(timings);
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        alice->users().addOwnNode({AliceAddress, QStringLiteral("alice"), QString(), UsersTree::OwnStatus,
                                   QStringLiteral("#"), alice->settings().machine_id, QString()});
        alice->users().AddUserNode({DaveAddress, QStringLiteral("dave"), QString(), Greeting::PublicUser,
                                    QStringLiteral("#"), DaveId, QString()});
        // A failure goes back as null for the caller to check, because QVERIFY returns without a
        // value and so can't be used in a function that returns one.
        if (!dave.listen(bed.portOffset()))
            return nullptr;
        return alice;
    }
    // alice searches for "mp3"; true once dave has the whole request.
    static bool askDave(Node *alice, FakeAnswerer &dave)
    {
        // The closing </F> is the last thing in a request. Since received is never cleared, this
        // works for the first request only: a second call would be satisfied by the bytes of the
        // first.
        return alice->search().SearClick(QStringLiteral("mp3"))
            && QTest::qWaitFor([&] { return dave.received.endsWith("</F>"); }, 5000);
    }

private Q_SLOTS:
    void searchFindsFilesOnBothOthersAndDownloadsOne()
    {
        TestBed bed(0.1);
        Node *alice = bed.addNode(AliceAddress, QStringLiteral("alice"));
        Node *bob = bed.addNode(QStringLiteral("127.0.1.3"), QStringLiteral("bob"));
        Node *carol = bed.addNode(QStringLiteral("127.0.0.2"), QStringLiteral("carol"));
        // 307211 bytes, the size the row must show.
        const QByteArray song = randomBytes(300 * 1024 + 11, 7);
        QVERIFY(QDir(bob->settings().shared_folder).mkpath(QStringLiteral("music")));
        // File names are joined straight on, so shared_folder has to end with a separator.
        writeFile(bob->settings().shared_folder + QStringLiteral("music/Song One.mp3"), song);
        writeFile(bob->settings().shared_folder + QStringLiteral("notes.txt"), "no");
        writeFile(carol->settings().shared_folder + QStringLiteral("SONG two.ogg"), QByteArray(2000, 'c'));
        QVERIFY(bed.meet({alice, bob, carol}));

        Search &search = alice->search();
        QVERIFY(search.SearClick(QStringLiteral("song")));
        // One request each for bob and carol. This and the next three checks must come before
        // anything turns the event loop, while no answer can have been read yet.
        QCOMPARE(search.requestsOpen(), 2);
        QCOMPARE(search.panel(Search::StatePanel), QStringLiteral("Sending request ... < song >"));
        QCOMPARE(search.searchEnabled(), false);
        QCOMPARE(search.stopEnabled(), true);
        QTRY_COMPARE(search.list().count(), 2);
        // "song" finds both files whatever their case, and notes.txt stays out. A file in a
        // subfolder is listed by its path below the shared folder, with backslashes.
        QCOMPARE(rows(search),
                 (QStringList{QStringLiteral("SONG two.ogg|2000|carol|127.0.0.2|") + carol->settings().machine_id
                                  + QStringLiteral("|24"),
                              QStringLiteral("music\\Song One.mp3|") + QString::number(song.size())
                                  + QStringLiteral("|bob|127.0.1.3|") + bob->settings().machine_id
                                  + QStringLiteral("|24")}));
        QCOMPARE(search.panel(Search::CountPanel), QStringLiteral("2 Results"));
        QCOMPARE(search.panel(Search::StatePanel), QStringLiteral("Receiving ..."));

        ReportModel::Row *bobsRow = search.list().findByCaption(QStringLiteral("music\\Song One.mp3"));
        ReportModel::Row *download = search.downloClick({bobsRow->id});
        QVERIFY(download);
        QCOMPARE(bobsRow->image, int(Search::RequestedImage));
        QTRY_COMPARE(alice->downloads().status(download), Downloads::Completed);
        // The download is saved under the bare file name, without the "music" folder of the row.
        QCOMPARE(fileBytes(alice->settings().downloads_folder + QStringLiteral("Song One.mp3")), song);

        // The first request to end ends the search.
        QTRY_COMPARE(search.panel(Search::StatePanel), QStringLiteral("Search End ."));
        QCOMPARE(search.searchEnabled(), true);
        QCOMPARE(search.stopEnabled(), false);
    }

    void requestBytesAndWhoIsAsked()
    {
        TestBed bed;
        FakeAnswerer dave;
        Node *alice = aliceWithDave(bed, dave);
        QVERIFY(alice);
        // Not asked: a firewalled user on line, a favourite, a user whose poll failed.
        alice->users().AddUserNode({QStringLiteral("127.0.1.3"), QStringLiteral("eve"), QString(),
                                    Greeting::Firewalled, QStringLiteral("#"), QStringLiteral("3F000000E1"), QString()});
        alice->users().AddUserNode({QStringLiteral("127.0.1.3"), QStringLiteral("ann"), QString(), Greeting::PollFailed,
                                    QStringLiteral("#"), QStringLiteral("3F000000E2"), QString()});
        // Fay has the same status as dave, so only this setting keeps her from being asked.
        alice->settings().fav = QStringLiteral("3F000000E3");
        alice->users().AddUserNode({QStringLiteral("127.0.1.3"), QStringLiteral("fay"), QString(), Greeting::PublicUser,
                                    QStringLiteral("#"), QStringLiteral("3F000000E3"), QString()});

        Search &search = alice->search();
        // Two characters are refused and open no request, while three, as in "mp3", are accepted.
        QVERIFY(!search.SearClick(QStringLiteral("ab")));
        QCOMPARE(search.requestsOpen(), 0);
        QVERIFY(search.SearClick(QStringLiteral("Key word")));
        QCOMPARE(search.requestsOpen(), 1);
        const QByteArray expected = "<" + alice->settings().machine_id.toLatin1() + "><FND><F>Key word</F>";
        // Compared before the next search, which could add bytes to received.
        QTRY_COMPARE(dave.received, expected);
        // Keywords join the sorted list once, whatever their case.
        QVERIFY(search.SearClick(QStringLiteral("MP3")));
        // "MP3" adds nothing beside "mp3". The order ignores case too: by character code "Key
        // word" would come first, not after "jpg".
        QCOMPARE(search.keywords(), (QStringList{"exe", "jpg", "Key word", "mp3", "mpg", "zip"}));
    }

    void resultsArriveInPieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("expected");
        const QByteArray a = line("music\\a.mp3", "12");
        const QByteArray b = line("b.mp3", "-5");
        // A negative size is shown as an unsigned 32-bit number: -5 becomes 4294967296 - 5 =
        // 4294967291.
        QTest::newRow("two lines at once") << QList<QByteArray>{a + b} << QStringList{row("b.mp3", "4294967291"), row("music\\a.mp3", "12")};
        // The first 20 bytes are <i>, the ten-character id, </i> and <f>, so the cut falls just
        // before the path.
        QTest::newRow("a line split in two") << QList<QByteArray>{a.left(20), a.mid(20) + b}
                                             << QStringList{row("b.mp3", "4294967291"), row("music\\a.mp3", "12")};
        QTest::newRow("split between CR and LF") << QList<QByteArray>{a.chopped(1), "\n"}
                                                 << QStringList{row("music\\a.mp3", "12")};
        // Cuts after <i> and again after the id, so the middle piece holds no tag at all.
        QTest::newRow("a line in three") << QList<QByteArray>{b.left(3), b.mid(3, 10), b.mid(13)}
                                         << QStringList{row("b.mp3", "4294967291")};
        // a.mid(3) drops the opening <i>, leaving a line that is right except for its first tag.
        // The good line after it must still be read.
        QTest::newRow("malformed lines ignored")
            << QList<QByteArray>{"hello\r\n<x>" + a.mid(3) + a} << QStringList{row("music\\a.mp3", "12")};
        QTest::newRow("an empty path adds nothing") << QList<QByteArray>{line("", "3")} << QStringList{};
        QTest::newRow("no line end yet") << QList<QByteArray>{a.chopped(2)} << QStringList{};
    }
    void resultsArriveInPieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, expected);
        TestBed bed;
        FakeAnswerer dave;
        Node *alice = aliceWithDave(bed, dave);
        QVERIFY(alice);
        Search &search = alice->search();
        QVERIFY(askDave(alice, dave));
        for (const QByteArray &piece : pieces) {
            // Each piece is read on its own before the next goes.
            QSignalSpy read(&search, &Search::stateChanged);
            // Written together, the pieces could reach alice in one read and the cuts would go
            // untested. The wait also requires stateChanged for a piece that completes no row.
            dave.socket->write(piece);
            QVERIFY(read.wait(5000));
        }
        QCOMPARE(rows(search), expected);
        QCOMPARE(search.panel(Search::CountPanel), QString::number(expected.size()) + QStringLiteral(" Results"));
        QCOMPARE(search.panel(Search::StatePanel), QStringLiteral("Receiving ..."));
    }

    void aPeerSendingTooMuchIsDropped_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("a line without end")
            << "<i>" + DaveId.toLatin1() + "</i><f>" + QByteArray(Search::MaxHeldBack + 10, 'a');
        QByteArray many;
        // The lines take 40 to 42 bytes, 41890 in all, well over the 16384 the test allows.
        for (int i = 0; i < 1000; ++i)
            many += line("f" + QByteArray::number(i) + ".mp3", "1");
        QTest::newRow("more than an answer may hold") << many;
    }
    void aPeerSendingTooMuchIsDropped()
    {
        QFETCH(QByteArray, answer);
        TestBed bed;
        FakeAnswerer dave;
        Node *alice = aliceWithDave(bed, dave);
        QVERIFY(alice);
        // Lowered before the search starts, so that a small answer is enough to pass it.
        alice->search().setMaxAnswer(16 * 1024);
        QVERIFY(askDave(alice, dave));
        dave.socket->write(answer);
        QTRY_COMPARE(dave.socket->state(), QAbstractSocket::UnconnectedState);
        // Rows come only from what arrived within the bound.
        QVERIFY(alice->search().list().count() <= 16 * 1024 / line("f0.mp3", "1").size());
        QCOMPARE(alice->search().requestsOpen(), 0);
    }

    void stopIgnoresWhatComesAndTheLifetimeEndsTheSearch_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("rowsAdded");
        QTest::addColumn<QString>("state");
        QTest::newRow("stopped") << true << 0 << QStringLiteral("Aborted.");
        QTest::newRow("left to run") << false << 1 << QStringLiteral("Search End .");
    }
    void stopIgnoresWhatComesAndTheLifetimeEndsTheSearch()
    {
        QFETCH(bool, stop);
        QFETCH(int, rowsAdded);
        QFETCH(QString, state);
        TestBed bed;
        FakeAnswerer dave;
        Node *alice = aliceWithDave(bed, dave, 3000);
        QVERIFY(alice);
        Search &search = alice->search();
        QVERIFY(askDave(alice, dave));
        if (stop) {
            // Stopping frees the search button at once, but the connection stays open, so the line
            // written below still reaches alice and must add no row.
            search.stopoClick();
            QCOMPARE(search.searchEnabled(), true);
            QCOMPARE(search.stopEnabled(), false);
        }
        dave.socket->write(line("a.mp3", "1"));
        // The request lives its lifetime whatever comes; then it is closed.
        QTRY_COMPARE_WITH_TIMEOUT(dave.socket->state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(search.list().count(), rowsAdded);
        // After a stop, the end of the request must not replace "Aborted." with "Search End .".
        QCOMPARE(search.panel(Search::StatePanel), state);
        QCOMPARE(search.searchEnabled(), true);
        QCOMPARE(search.stopEnabled(), false);
        QCOMPARE(search.requestsOpen(), 0);
    }

    void saveListWritesTheLayout()
    {
        TestBed bed;
        Node *alice = bed.addNode(AliceAddress);
        Search &search = alice->search();
        // Saving depends on the list having rows, downloading on the number passed in: with two
        // rows listed, 0 still gives no download and 1 does.
        QCOMPARE(search.pp_srchPopup(0).save, false);
        search.AddSearchResult("music\\a.mp3", "12", QStringLiteral("dave"), DaveId.toLatin1(), DaveAddress);
        search.AddSearchResult("b.mp3", "5", QStringLiteral("dave"), DaveId.toLatin1(), DaveAddress);
        QCOMPARE(search.pp_srchPopup(0).save, true);
        QCOMPARE(search.pp_srchPopup(0).download, false);
        QCOMPARE(search.pp_srchPopup(1).download, true);
        const QString file = bed.root() + QStringLiteral("/list.txt");
        // Longer than the 30 bytes of the saved list, so any old content left behind would show in
        // the comparison.
        writeFile(file, QByteArray(500, 'o')); // overwritten, not appended to
        QVERIFY(search.svlistClick(file));
        // Three empty lines, then one path per line in the order the rows were added, not sorted.
        QCOMPARE(fileBytes(file), QByteArray("\r\n\r\n\r\n- music\\a.mp3\r\n- b.mp3\r\n"));
        search.Clearlist1Click();
        QCOMPARE(search.list().count(), 0);
    }
};

// Sockets and timers need an event loop but no display, so a core application is enough. The moc
// output is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
