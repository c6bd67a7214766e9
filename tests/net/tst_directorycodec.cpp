/*
 * Pins down the text conversions between a dotted IPv4 address, its decimal number and the
 * scrambled form of that number carried by directory requests. Single conversions are checked from
 * tables: a slot ending in _data fills the rows, and Qt Test runs the slot of the same name once
 * per row. A round trip then chains all four conversions, and a last check joins whole request
 * texts from their pieces.
 */
#include "net/core/DirectoryCodec.h"

#include <QTest>

using namespace DirectoryCodec;

class TestDirectoryCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressToNumber_data();
    void addressToNumber();
    void numberToAddress_data();
    void numberToAddress();
    void roundTrip_data();
    void roundTrip();
    void scramble_data();
    void scramble();
    void requestTexts();
};

void TestDirectoryCodec::addressToNumber_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("number");
    // The first part weighs most: 1*16777216 + 2*65536 + 3*256 + 4 = 16909060.
    QTest::newRow("1.2.3.4") << QByteArray("1.2.3.4") << QByteArray("16909060");
    QTest::newRow("zero") << QByteArray("0.0.0.0") << QByteArray("0");
    QTest::newRow("loopback") << QByteArray("127.0.0.1") << QByteArray("2130706433");
    QTest::newRow("top") << QByteArray("255.255.255.255") << QByteArray("4294967295");
    // Parts are not range-checked; the sum is taken in 64 bits.
    QTest::newRow("part above 255") << QByteArray("1.2.3.256") << QByteArray("16909312");
    // 1000*16777216 = 16777216000 does not fit in 32 bits, so a sum narrowed to 32 bits would fail
    // here.
    QTest::newRow("first part large") << QByteArray("1000.0.0.0") << QByteArray("16777216000");
    QTest::newRow("three parts") << QByteArray("1.2.3") << QByteArray();
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("empty part") << QByteArray("1..3.4") << QByteArray();
    QTest::newRow("not a number") << QByteArray("a.b.c.d") << QByteArray();
}

void TestDirectoryCodec::addressToNumber()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, number);
    QCOMPARE(AddressToNumber(address), number);
}

void TestDirectoryCodec::numberToAddress_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("16909060") << QByteArray("16909060") << QByteArray("1.2.3.4");
    QTest::newRow("zero") << QByteArray("0") << QByteArray("0.0.0.0");
    QTest::newRow("top") << QByteArray("4294967295") << QByteArray("255.255.255.255");
    QTest::newRow("leading zeros") << QByteArray("0016909060") << QByteArray("1.2.3.4");
    // Unreadable input gives the same text as a real zero, so the result alone does not tell them
    // apart. Digits before garbage do not count either: "123x" is not read as 123.
    QTest::newRow("empty") << QByteArray() << QByteArray("0.0.0.0");
    QTest::newRow("garbage") << QByteArray("abc") << QByteArray("0.0.0.0");
    QTest::newRow("digits then garbage") << QByteArray("123x") << QByteArray("0.0.0.0");
    QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << QByteArray("0.0.0.0");
    // Beyond 32 bits no part is cut to 8 bits: each keeps what its shift leaves.
    QTest::newRow("2^32") << QByteArray("4294967296") << QByteArray("256.65536.16777216.0");
}

void TestDirectoryCodec::numberToAddress()
{
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, address);
    QCOMPARE(NumberToAddress(number), address);
}

void TestDirectoryCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("address");
    for (const char *address : {"1.2.3.4", "127.0.1.2", "10.0.0.255", "192.168.1.1",
                                "255.255.255.255", "0.0.0.1", "128.0.0.0"})
        QTest::newRow(address) << QByteArray(address);
}

void TestDirectoryCodec::roundTrip()
{
    QFETCH(QByteArray, address);
    const QByteArray wire = ScrambleNumber(AddressToNumber(address));
    QCOMPARE(NumberToAddress(UnscrambleNumber(wire)), address);
}

void TestDirectoryCodec::scramble_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("scrambled");
    // Each byte moves up by 17, which takes '0' (0x30) to 'A' (0x41) and so the ten digits to A
    // through J.
    QTest::newRow("digits") << QByteArray("0123456789") << QByteArray("ABCDEFGHIJ");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("1.2.3.4") << QByteArray("16909060") << QByteArray("BGJAJAGA");
    // 8-bit and wrapping: 0xF0 + 17 is 0x01.
    QTest::newRow("wraps") << QByteArray("\xF0\xFF", 2) << QByteArray("\x01\x10", 2);
}

void TestDirectoryCodec::scramble()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, scrambled);
    QCOMPARE(ScrambleNumber(plain), scrambled);
    // The inverse must hold for wrapped bytes too: 0x01 less 17 is 0xF0 again.
    QCOMPARE(UnscrambleNumber(scrambled), plain);
}

void TestDirectoryCodec::requestTexts()
{
    // A check-in URL is the base address and these pieces joined with nothing between.
    const QByteArray url = QByteArray("http://127.0.0.1:7150/") + ScriptName + CheckInQuery
                           + ScrambleNumber(AddressToNumber("1.2.3.4"));
    QCOMPARE(url, QByteArray("http://127.0.0.1:7150/orvlist?os=update_v09902&IDN=BGJAJAGA"));
    QCOMPARE(QByteArray(ScriptName) + ListQuery, QByteArray("orvlist?os=09902"));
}

QTEST_GUILESS_MAIN(TestDirectoryCodec)
#include "tst_directorycodec.moc"
