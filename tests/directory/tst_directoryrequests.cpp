/*
 * Puts requests straight to the directory service, with no HTTP server between, and compares the
 * answers with lists built here. The caller's address and the time are passed in with each
 * request, so expiry and reload are tested by adding to a number instead of waiting. Each test
 * runs once for every store back-end that the global table offers, on a store and a service made
 * anew by init(). Several tests build a second service on the same store: having no list in memory
 * yet, it tells what the reused list should have been.
 */
#include "directory/DirectoryService.h"
#include "directory/DirectoryStore.h"
#include "net/core/DirectoryCodec.h"
#include "testbed/StoreBackEnds.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A store that counts how often the list is read from it.
class CountingStore : public DirectoryStore
{
public:
    // Only a reference is kept, so the wrapped store must outlive this one. Calls are passed on
    // unchanged, and the check-ins among them are not counted.
    explicit CountingStore(DirectoryStore &store)
        : m_store(store)
    {
    }
    bool open() override { return m_store.open(); }
    QString errorString() const override { return m_store.errorString(); }
    bool record(quint32 address, qint64 seenAt) override { return m_store.record(address, seenAt); }
    std::optional<QList<quint32>> recordClaim(quint32 address, qint64 seenAt, const QByteArray &claimant,
                                              int kept) override
    {
        return m_store.recordClaim(address, seenAt, claimant, kept);
    }
    std::optional<QList<DirectoryEntry>> seenAfter(qint64 time, int limit) override
    {
        // Counted before the call, so a read that fails counts as well.
        ++reads;
        return m_store.seenAfter(time, limit);
    }
    int forgetSeenUpTo(qint64 time) override { return m_store.forgetSeenUpTo(time); }

    int reads = 0;

private:
    DirectoryStore &m_store;
};

// A fixed moment in milliseconds. The tests pass it, or a time reckoned from it, with their
// requests, so the results do not depend on the clock of the machine.
constexpr qint64 Now = 1'700'000'000'000;
// One minute in the same unit; an entry is listed while its age is below this.
constexpr qint64 Ttl = 60'000;

QByteArray idnOf(const QByteArray &address)
{
    return DirectoryCodec::ScrambleNumber(DirectoryCodec::AddressToNumber(address));
}

// The address a query checks in, as the caller: each check-in comes from
// the address it lists. A list query comes from anywhere.
QHostAddress callerOf(const QByteArray &query)
{
    // All that follows "IDN=" is taken as the number, so a query meant to check in has to end with
    // it. Percent-encoding is undone first, as the service must do. Without an IDN any address
    // will do, and a fixed one is used.
    const qsizetype idn = query.indexOf("IDN=");
    if (idn < 0)
        return QHostAddress(QStringLiteral("192.0.2.1"));
    return QHostAddress(QString::fromLatin1(
        DirectoryCodec::NumberToAddress(DirectoryCodec::UnscrambleNumber(QByteArray::fromPercentEncoding(query.mid(idn + 4))))));
}

// The time is that of the request, and the service may be any, so a test can ask its own service
// and a fresh one the same question.
DirectoryReply ask(DirectoryService &service, const QByteArray &path, const QByteArray &query, qint64 now)
{
    return service.answer("GET", path, query, callerOf(query), now);
}

// The order counts: the tests compare whole bodies, with the most recent address first. An empty
// list gives the first and the last line alone, which is still a valid answer.
QByteArray listOf(const QList<QByteArray> &addresses)
{
    QByteArray body = "Orvane\r\n";
    for (const QByteArray &address : addresses)
        body += idnOf(address) + "\r\n";
    return body + "TzzEnd\r\n";
}

} // namespace

// Holds one store and one service on it for each run of a test. Tests that need another list
// length, or a view of the store without a reused list, build further services on m_store.
class TestDirectoryRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows added here are global: QTest repeats all the tests for each back-end, and init() reads
    // which one is meant.
    void initTestCase_data() { StoreBackEnds::addRows(); }
    void init();
    void cleanup();
    void refusedRequestsRecordNothing_data();
    void refusedRequestsRecordNothing();
    void checkInRecordsTheAddress_data();
    void checkInRecordsTheAddress();
    void listOnlyRecordsNothing();
    void whoMayListWhat_data();
    void whoMayListWhat();
    void callerKeepsItsMostRecentClaims_data();
    void callerKeepsItsMostRecentClaims();
    void rootAnswers();
    void listHoldsOnlyTheLiving();
    void checkInAgainKeepsOneLine();
    void answerListsTheMostRecent();
    void reusedListMatchesTheStore_data();
    void reusedListMatchesTheStore();
    void otherFrontEndsCheckInsAreListedWithinTheInterval();
    void checkInsReuseTheList_data();
    void checkInsReuseTheList();

private:
    // Sends a GET as if from the address that the query checks in. Tests about callers who name
    // another address call answer() themselves.
    DirectoryReply get(const QByteArray &path, const QByteArray &query, qint64 now = Now)
    {
        return ask(*m_service, path, query, now);
    }

    // What the store holds; a made-up entry when it cannot be read.
    QList<DirectoryEntry> recorded()
    {
        // An unreadable store must not look empty, or the tests that expect nothing recorded would
        // pass on it. The entry 0xDEAD at time 0 makes them fail instead.
        return m_store->seenAfter(0, 1000).value_or(QList<DirectoryEntry>{{0xDEADu, 0}});
    }

    StoreBackEnds m_backEnds;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The service works on a reference to this store, so the store is declared first and destroyed
    // after it.
    std::unique_ptr<DirectoryStore> m_store;
    std::unique_ptr<DirectoryService> m_service;
};

void TestDirectoryRequests::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The global row is the back-end, apart from the row of the test's own table.
    QFETCH_GLOBAL(QString, backEnd);
    QString location;
    // The location has to name an empty store each time, since many tests compare all that is
    // recorded.
    ORVANE_FRESH_STORE_LOCATION(m_backEnds, backEnd, *m_dir, location);
    // The location is all that create() is given, so it also decides which kind of store is made.
    m_store = DirectoryStore::create(location);
    QVERIFY2(m_store->open(), qPrintable(m_store->errorString()));
    m_service = std::make_unique<DirectoryService>(*m_store, Ttl);
}

void TestDirectoryRequests::cleanup()
{
    // Taken down against the order of init(): the service uses the store, and the store may have
    // its file in the folder.
    m_service.reset();
    m_store.reset();
    m_dir.reset();
}

void TestDirectoryRequests::refusedRequestsRecordNothing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("status");

    // A query that would be accepted by itself. The rows built on it, and those with another path
    // or method, are therefore refused for the one thing they change.
    const QByteArray good = "os=update_v09902&IDN=" + idnOf("1.2.3.4");
    QTest::newRow("no query") << QByteArray("GET") << QByteArray("/orvlist") << QByteArray() << 400;
    QTest::newRow("no IDN") << QByteArray("GET") << QByteArray("/orvlist")
                            << QByteArray("os=update_v09902") << 400;
    QTest::newRow("empty IDN") << QByteArray("GET") << QByteArray("/orvlist")
                               << QByteArray("os=update_v09902&IDN=") << 400;
    QTest::newRow("IDN not scrambled") << QByteArray("GET") << QByteArray("/orvlist")
                                       << QByteArray("os=update_v09902&IDN=16909060") << 400;
    // The letters end at J, which stands for 9, so the K at the end is no digit.
    QTest::newRow("IDN with a letter past J") << QByteArray("GET") << QByteArray("/orvlist")
                                              << QByteArray("os=update_v09902&IDN=BGJAJAGK") << 400;
    // The value is only 1, so it is the length that is refused. Ten letters with leading zeros are
    // accepted further down.
    QTest::newRow("IDN of 11 digits") << QByteArray("GET") << QByteArray("/orvlist")
                                      << QByteArray("os=update_v09902&IDN=AAAAAAAAAAB") << 400;
    // 4294967296: ten digits, one past the last IPv4 address.
    QTest::newRow("IDN of 2^32") << QByteArray("GET") << QByteArray("/orvlist")
                                 << QByteArray("os=update_v09902&IDN=ECJEJGHCJG") << 400;
    QTest::newRow("IDN of a dotted address")
        << QByteArray("GET") << QByteArray("/orvlist")
        << QByteArray("os=update_v09902&IDN=" + DirectoryCodec::ScrambleNumber("1.2.3.4")) << 400;
    // C number parsing accepts a leading plus, so the digits have to be checked separately.
    QTest::newRow("IDN with a sign")
        << QByteArray("GET") << QByteArray("/orvlist")
        << QByteArray("os=update_v09902&IDN=" + DirectoryCodec::ScrambleNumber("+16909060")) << 400;
    QTest::newRow("unknown os") << QByteArray("GET") << QByteArray("/orvlist")
                                << QByteArray("os=update_v09903&IDN=" + idnOf("1.2.3.4")) << 400;
    QTest::newRow("no os") << QByteArray("GET") << QByteArray("/orvlist")
                           << QByteArray("IDN=" + idnOf("1.2.3.4")) << 400;
    // Refused although both values are the same: a key may come once.
    QTest::newRow("os twice") << QByteArray("GET") << QByteArray("/orvlist")
                              << QByteArray(good + "&os=update_v09902") << 400;
    QTest::newRow("IDN twice") << QByteArray("GET") << QByteArray("/orvlist")
                               << QByteArray(good + "&IDN=" + idnOf("5.6.7.8")) << 400;
    QTest::newRow("unknown key") << QByteArray("GET") << QByteArray("/orvlist")
                                 << QByteArray(good + "&x=1") << 400;
    // The trailing & leaves an empty last item, which has no "=".
    QTest::newRow("item without =") << QByteArray("GET") << QByteArray("/orvlist")
                                    << QByteArray(good + "&") << 400;
    QTest::newRow("list query with IDN") << QByteArray("GET") << QByteArray("/orvlist")
                                         << QByteArray("os=09902&IDN=" + idnOf("1.2.3.4")) << 400;
    // The key "pad" is unknown too, which alone would give 400. That 414 is expected shows that
    // the length is judged before the items.
    QTest::newRow("huge query") << QByteArray("GET") << QByteArray("/orvlist")
                                << QByteArray(good + "&pad=" + QByteArray(300, 'x')) << 414;
    // The path is compared as a whole: neither a longer name nor the right name inside a folder
    // will do.
    QTest::newRow("other path") << QByteArray("GET") << QByteArray("/orvlist2") << good << 404;
    QTest::newRow("path with a folder") << QByteArray("GET") << QByteArray("/x/orvlist") << good << 404;
    // Path and query are good here, so the method alone is the cause, and the answer must name GET
    // as the one allowed.
    QTest::newRow("POST") << QByteArray("POST") << QByteArray("/orvlist") << good << 405;
    QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray("/orvlist") << good << 405;
}

void TestDirectoryRequests::refusedRequestsRecordNothing()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);
    QFETCH(int, status);

    // Not sent through get(), which knows only GET. The time and the caller are ordinary ones, so
    // they are no reason to refuse.
    const DirectoryReply reply = m_service->answer(method, path, query, callerOf(query), Now);
    QCOMPARE(reply.status, status);
    // A list begins with this word, so a client cannot take a refusal for a list.
    QVERIFY(!reply.body.contains("Orvane"));
    QCOMPARE(recorded(), QList<DirectoryEntry>{});
    if (status == 405)
        QCOMPARE(reply.allow, QByteArray("GET"));
}

void TestDirectoryRequests::checkInRecordsTheAddress_data()
{
    QTest::addColumn<QByteArray>("idn");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("1.2.3.4") << idnOf("1.2.3.4") << QByteArray("1.2.3.4");
    QTest::newRow("last unicast address") << idnOf("223.255.255.255") << QByteArray("223.255.255.255");
    // Leading zeros are the same number: it is listed without them.
    QTest::newRow("leading zeros") << QByteArray("AABGJAJAGA") << QByteArray("1.2.3.4");
    // Percent-encoding is undone before unscrambling: %42 is "B".
    QTest::newRow("percent-encoded") << QByteArray("%42GJAJAGA") << QByteArray("1.2.3.4");
}

void TestDirectoryRequests::checkInRecordsTheAddress()
{
    QFETCH(QByteArray, idn);
    QFETCH(QByteArray, address);

    // The check-in is answered with a list that already holds the new address; the plain list
    // query after it must give the same.
    const DirectoryReply reply = get("/orvlist", "os=update_v09902&IDN=" + idn);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, listOf({address}));
    QCOMPARE(get("/orvlist", "os=09902").body, listOf({address}));
}

void TestDirectoryRequests::whoMayListWhat_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QByteArray>("claimed");
    QTest::addColumn<bool>("listed");
    // A caller may list its own address. The rows below find the edges of that rule and of its
    // exceptions.
    QTest::newRow("own address") << "198.51.100.4" << QByteArray("198.51.100.4") << true;
    QTest::newRow("another's public address") << "198.51.100.4" << QByteArray("198.51.100.5") << false;
    // A socket that serves IPv6 and IPv4 alike reports IPv4 callers in this form, so it has to
    // count as the same address.
    QTest::newRow("own address, IPv4 mapped") << "::ffff:198.51.100.4" << QByteArray("198.51.100.4") << true;
    // Behind a router the service sees the router's address, not that of the copy. A private
    // address therefore may differ from the caller's.
    QTest::newRow("192.168 behind a router") << "198.51.100.4" << QByteArray("192.168.1.5") << true;
    QTest::newRow("10/8 behind a router") << "198.51.100.4" << QByteArray("10.1.2.3") << true;
    QTest::newRow("172.16/12 behind a router") << "198.51.100.4" << QByteArray("172.31.0.9") << true;
    QTest::newRow("172.32, no private address") << "198.51.100.4" << QByteArray("172.32.0.9") << false;
    QTest::newRow("behind a carrier's router") << "198.51.100.4" << QByteArray("100.64.0.9") << true;
    QTest::newRow("private behind an IPv6 caller") << "2001:db8::1" << QByteArray("192.168.1.5") << true;
    QTest::newRow("public from an IPv6 caller") << "2001:db8::1" << QByteArray("198.51.100.4") << false;
    QTest::newRow("unspecified") << "198.51.100.4" << QByteArray("0.0.0.0") << false;
    QTest::newRow("this network") << "198.51.100.4" << QByteArray("0.1.2.3") << false;
    QTest::newRow("broadcast") << "198.51.100.4" << QByteArray("255.255.255.255") << false;
    QTest::newRow("reserved") << "198.51.100.4" << QByteArray("240.0.0.1") << false;
    QTest::newRow("multicast") << "198.51.100.4" << QByteArray("224.0.0.1") << false;
    // Claiming its own address does not help the caller when the address is of a kind that is not
    // listed.
    QTest::newRow("multicast from itself") << "239.1.2.3" << QByteArray("239.1.2.3") << false;
    QTest::newRow("loopback from afar") << "198.51.100.4" << QByteArray("127.0.1.5") << false;
    QTest::newRow("loopback from a private address") << "192.168.1.5" << QByteArray("127.0.1.5") << false;
    QTest::newRow("loopback from itself") << "127.0.1.5" << QByteArray("127.0.1.5") << true;
    // A loopback address is accepted from any loopback caller, which lets several copies run on
    // one machine. The two rows before the last exact match show that a caller from elsewhere may
    // not name one.
    QTest::newRow("loopback, one machine") << "127.0.0.1" << QByteArray("127.0.1.5") << true;
    QTest::newRow("loopback from IPv6 loopback") << "::1" << QByteArray("127.0.1.5") << true;
    // The exception among loopback addresses: this one is not listed even for itself.
    QTest::newRow("127.0.0.1 from itself") << "127.0.0.1" << QByteArray("127.0.0.1") << false;
}

// A check-in that the caller may not make is answered with the list, and
// nothing is recorded.
void TestDirectoryRequests::whoMayListWhat()
{
    QFETCH(QString, caller);
    QFETCH(QByteArray, claimed);
    QFETCH(bool, listed);
    const DirectoryReply reply =
        m_service->answer("GET", "/orvlist", "os=update_v09902&IDN=" + idnOf(claimed), QHostAddress(caller), Now);
    // The status does not tell a refused claim from an accepted one; only the list and the store
    // do.
    QCOMPARE(reply.status, 200);
    const QByteArray expected = listed ? listOf({claimed}) : listOf({});
    QCOMPARE(reply.body, expected);
    QCOMPARE(get("/orvlist", "os=09902").body, expected);
    QCOMPARE(recorded().size(), listed ? 1 : 0);
}

void TestDirectoryRequests::callerKeepsItsMostRecentClaims_data()
{
    QTest::addColumn<QString>("caller");
    // How many addresses one caller may hold at a time that are not its own.
    QTest::addColumn<int>("kept");
    QTest::newRow("a router") << QStringLiteral("203.0.113.7") << 1;
    // The test sends from two addresses of this /64, and together they may hold one claim.
    QTest::newRow("IPv6, by its /64") << QStringLiteral("2001:db8:0:1::7") << 1;
    QTest::newRow("this machine") << QStringLiteral("127.0.0.1") << 8;
}

// A caller floods check-ins of addresses behind it: it holds at most its
// share of the list, the newest claims; a copy that checked in from its own
// address stays listed even when the caller has named it too; and the list
// answered, reused between requests, stays the store's.
void TestDirectoryRequests::callerKeepsItsMostRecentClaims()
{
    QFETCH(QString, caller);
    QFETCH(int, kept);
    QCOMPARE(get("/orvlist", "os=update_v09902&IDN=" + idnOf("192.168.1.7"), Now).status, 200);
    const QHostAddress from(caller);
    // The interface of the other IPv6 callers differs; they share the /64.
    const QHostAddress neighbour(caller.endsWith(u'7') && caller.contains(u':') ? caller.chopped(1) + u'8' : caller);
    // The caller now names the same address a millisecond later. That must not turn the entry into
    // one of its claims, or the flood below would push it out.
    QCOMPARE(m_service->answer("GET", "/orvlist", "os=update_v09902&IDN=" + idnOf("192.168.1.7"), from, Now + 1).status,
             200);
    QList<QByteArray> newest;
    // Odd numbers come from the caller and even ones from its neighbour. For the IPv4 rows the two
    // are the same address; for the IPv6 row the last digit differs, ::7 and ::8.
    for (int i = 1; i <= 20; ++i) {
        const QByteArray claimed = "10.0.0." + QByteArray::number(i);
        const QByteArray body = m_service->answer("GET", "/orvlist", "os=update_v09902&IDN=" + idnOf(claimed),
                                                  i % 2 ? from : neighbour, Now + 1 + i).body;
        newest.prepend(claimed);
        // Asked at the same time, a service without a list in memory must read the store, so a
        // reused list that missed a dropped claim shows up as a difference.
        DirectoryService fresh(*m_store, Ttl);
        QCOMPARE(body, fresh.answer("GET", "/orvlist", "os=09902", from, Now + 1 + i).body);
    }
    QCOMPARE(get("/orvlist", "os=09902", Now + 30).body, listOf(newest.mid(0, kept) + QList<QByteArray>{"192.168.1.7"}));
}

void TestDirectoryRequests::listOnlyRecordsNothing()
{
    // The store is empty, and an empty list is still answered with 200 and both marker lines.
    const DirectoryReply reply = get("/orvlist", "os=09902");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("Orvane\r\nTzzEnd\r\n"));
    QCOMPARE(recorded(), QList<DirectoryEntry>{});
}

void TestDirectoryRequests::rootAnswers()
{
    // The base address answers without touching the store; what the body says is left open.
    const DirectoryReply reply = get("/", {});
    QCOMPARE(reply.status, 200);
    QCOMPARE(recorded(), QList<DirectoryEntry>{});
}

void TestDirectoryRequests::listHoldsOnlyTheLiving()
{
    // The two are seen at 0 and 30 seconds after Now, so with a time-to-live of 60 seconds they
    // leave at 60 and 90.
    QCOMPARE(get("/orvlist", "os=update_v09902&IDN=" + idnOf("10.0.0.1"), Now).status, 200);
    QCOMPARE(get("/orvlist", "os=update_v09902&IDN=" + idnOf("10.0.0.2"), Now + 30'000).status, 200);

    // At 59.999 seconds both are alive, the later one first.
    QCOMPARE(get("/orvlist", "os=09902", Now + Ttl - 1).body, listOf({"10.0.0.2", "10.0.0.1"}));
    // Exactly at 60 seconds the first is gone: an age equal to the time-to-live is already too
    // old.
    QCOMPARE(get("/orvlist", "os=09902", Now + Ttl).body, listOf({"10.0.0.2"}));
    QCOMPARE(get("/orvlist", "os=09902", Now + 30'000 + Ttl).body, listOf({}));
    // A check-in after that brings only itself back.
    QCOMPARE(get("/orvlist", "os=update_v09902&IDN=" + idnOf("10.0.0.1"), Now + 2 * Ttl).body,
             listOf({"10.0.0.1"}));
}

void TestDirectoryRequests::checkInAgainKeepsOneLine()
{
    const QByteArray query = "os=update_v09902&IDN=" + idnOf("192.168.1.1");
    QCOMPARE(get("/orvlist", query, Now).status, 200);
    // The second check-in renews the entry instead of adding another. It is asked for again at Now
    // + 60999, when the first check-in alone would have ended at Now + 60000.
    QCOMPARE(get("/orvlist", query, Now + 1000).body, listOf({"192.168.1.1"}));
    // Seen again, it lives a whole time-to-live from the second check-in.
    QCOMPARE(get("/orvlist", "os=09902", Now + 1000 + Ttl - 1).body, listOf({"192.168.1.1"}));
}

void TestDirectoryRequests::answerListsTheMostRecent()
{
    // This service lists three addresses at most, so ten check-ins overflow the list while the
    // store goes on taking them.
    DirectoryService service(*m_store, Ttl, 3);
    for (int i = 1; i <= 10; ++i) {
        const QByteArray query = "os=update_v09902&IDN=" + idnOf("10.0.0." + QByteArray::number(i));
        // Each check-in has a later time than the one before, which makes the order of the list
        // certain.
        QCOMPARE(ask(service, "/orvlist", query, Now + i).status, 200);
    }
    QCOMPARE(ask(service, "/orvlist", "os=09902", Now + 11).body,
             listOf({"10.0.0.10", "10.0.0.9", "10.0.0.8"}));
    // Seen again, an old copy is back on top, and the answer to it shows it so.
    QCOMPARE(ask(service, "/orvlist", "os=update_v09902&IDN=" + idnOf("10.0.0.2"), Now + 12).body,
             listOf({"10.0.0.2", "10.0.0.10", "10.0.0.9"}));
    // A copy already listed moves up without pushing another one out twice.
    QCOMPARE(ask(service, "/orvlist", "os=update_v09902&IDN=" + idnOf("10.0.0.9"), Now + 13).body,
             listOf({"10.0.0.9", "10.0.0.2", "10.0.0.10"}));
}

void TestDirectoryRequests::reusedListMatchesTheStore_data()
{
    // The test uses twelve addresses: one and five are fewer, so entries drop off the end and may
    // have to come back; 1000 leaves room for all.
    QTest::addColumn<int>("maxListed");
    QTest::newRow("one") << 1;
    QTest::newRow("five") << 5;
    QTest::newRow("more than ever checked in") << 1000;
}

// Check-ins and list queries in a random order, some of them at the same
// millisecond and some after the time-to-live: every answer of the service,
// which reuses its list, must equal the list read afresh from the store.
void TestDirectoryRequests::reusedListMatchesTheStore()
{
    QFETCH(int, maxListed);
    DirectoryService service(*m_store, Ttl, maxListed);
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    QRandomGenerator random(715);
    qint64 now = Now;
    for (int step = 0; step < 400; ++step) {
        // One step in four keeps the time, so that entries tie. The others add less than 7.5
        // seconds, an eighth of the time-to-live, so an address that is not picked for a while
        // expires.
        now += random.bounded(4) == 0 ? 0 : random.bounded(Ttl / 8);
        QByteArray body;
        if (random.bounded(3) == 0) {
            body = ask(service, "/orvlist", "os=09902", now).body;
        } else {
            const QByteArray address = "10.0.0." + QByteArray::number(random.bounded(12));
            body = ask(service, "/orvlist", "os=update_v09902&IDN=" + idnOf(address), now).body;
        }
        // Made anew in each step, so it has nothing to reuse. Entries with equal times must also
        // come in the same order from both.
        DirectoryService fresh(*m_store, Ttl, maxListed);
        QCOMPARE(body, ask(fresh, "/orvlist", "os=09902", now).body);
    }
}

void TestDirectoryRequests::otherFrontEndsCheckInsAreListedWithinTheInterval()
{
    // Answering this leaves a list in the service's memory, which the record made directly in the
    // store does not touch.
    QCOMPARE(get("/orvlist", "os=update_v09902&IDN=" + idnOf("10.0.0.1"), Now).status, 200);
    // Another front-end on the same store records a copy behind this one's back.
    QVERIFY(m_store->record(DirectoryCodec::AddressToNumber("10.0.0.2").toUInt(), Now + 1));
    // The limit is included: when exactly the interval has passed, the list must have been read
    // again. The copy recorded later stands first.
    QCOMPARE(get("/orvlist", "os=09902", Now + DirectoryList::ReloadInterval).body,
             listOf({"10.0.0.2", "10.0.0.1"}));
}

void TestDirectoryRequests::checkInsReuseTheList_data()
{
    // How many milliseconds the other front-end's stamps lie ahead of the time passed to this one.
    QTest::addColumn<qint64>("otherClockAhead");
    QTest::newRow("one front-end") << qint64(0);
    // Another front-end on the store stamps its check-ins later than ours.
    QTest::newRow("another front-end's clock ahead") << qint64(400);
}

// Within the reload interval the list is read from the store once, however
// many check-ins come, and every answer is still the store's list.
void TestDirectoryRequests::checkInsReuseTheList()
{
    QFETCH(qint64, otherClockAhead);
    for (quint32 i = 0; i < 20; ++i)
        QVERIFY(m_store->record(0x0A000000 + i, Now - 20 + i + (i % 2 ? otherClockAhead : 0)));
    // Only the service under test reads through the counter. The fresh ones below use the store
    // itself, so their reads do not count.
    CountingStore counting(*m_store);
    DirectoryService service(counting, Ttl, 8);
    QRandomGenerator random(721);
    for (int i = 0; i < 100; ++i) {
        // The hundred times are spread over the interval but stay below its end, so no reload
        // falls due by time.
        const qint64 now = Now + i * (DirectoryList::ReloadInterval - 1) / 100;
        // Copies the other front-end stamped are not checked in here again:
        // moved back in time, a copy sends the list to the store once more.
        const int pick = random.bounded(30);
        const QByteArray address = "10.0.0." + QByteArray::number(pick < 10 ? pick * 2 : pick + 10);
        const QByteArray body = ask(service, "/orvlist", "os=update_v09902&IDN=" + idnOf(address), now).body;
        DirectoryService fresh(*m_store, Ttl, 8);
        QCOMPARE(body, ask(fresh, "/orvlist", "os=09902", now).body);
    }
    // The one read is the first, when there was no list yet. The check-ins after it had to be
    // worked into the list in memory.
    QCOMPARE(counting.reads, 1);
}

// No window is opened here, so an application object without a display is enough.
QTEST_GUILESS_MAIN(TestDirectoryRequests)
#include "tst_directoryrequests.moc"
