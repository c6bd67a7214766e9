// Which router addresses peers can reach, and the words for those they cannot.
#include "net/core/RouterPorts.h"

#include <QTest>

// A table test of one static function, so it needs no router and no network.
class TestRouterAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows sit close to the edges of each range, where a wrong mask would show.
    void notPublicReason_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        QTest::newRow("public") << "11.27.0.1" << "";
        QTest::newRow("10/8") << "10.1.2.3" << "a private network: another router stands in front";
        QTest::newRow("172.16/12") << "172.31.0.9" << "a private network: another router stands in front";
        // 172.16/12 fixes the first 12 bits, so the second number runs from 16 to 31: 31 is still
        // inside, 32 is not.
        QTest::newRow("just outside 172.16/12") << "172.32.0.9" << "";
        QTest::newRow("192.168/16") << "192.168.1.1" << "a private network: another router stands in front";
        QTest::newRow("carrier-grade NAT") << "100.64.3.9" << "carrier-grade NAT";
        // The range is 100.64/10, with a second number from 64 to 127; 128 in the next row is past
        // it.
        QTest::newRow("carrier-grade NAT, last") << "100.127.255.254" << "carrier-grade NAT";
        QTest::newRow("just past it") << "100.128.0.1" << "";
        QTest::newRow("link-local") << "169.254.7.7" << "link-local";
        QTest::newRow("loopback") << "127.0.1.2" << "loopback";
        QTest::newRow("multicast") << "239.1.1.1" << "multicast or reserved";
        // A router with no outside address yet answers 0.0.0.0, or nothing.
        QTest::newRow("none") << "0.0.0.0" << "no address";
        QTest::newRow("empty") << "" << "no address";
        // Text that does not parse as an address shares the wording of 0.0.0.0.
        QTest::newRow("not an address") << "router" << "no address";
    }

    void notPublicReason()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        // The wording is compared whole, so rewording a reason means changing its rows too.
        QCOMPARE(RouterPorts::notPublicReason(address), reason);
    }
};

QTEST_GUILESS_MAIN(TestRouterAddress)
#include "tst_routeraddress.moc"
