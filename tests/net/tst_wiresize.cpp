// Sizes and counts as they travel: the plain protocol's low 32 bits, read
// back as unsigned, and the checked level's whole 64-bit values.
#include "net/core/SecurePreamble.h"
#include "net/core/WireSize.h"

#include <QTest>

constexpr int Plain = SecurePreamble::PlainLevel;
constexpr int Checked = SecurePreamble::CheckedLevel;

class TestWireSize : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sizesAreWrittenForTheLevel_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("small, plain") << qint64(1000) << Plain << QByteArray("1000");
        QTest::newRow("small, checked") << qint64(1000) << Checked << QByteArray("1000");
        QTest::newRow("3 GiB, plain") << 3 * (qint64(1) << 30) << Plain << QByteArray("-1073741824");
        QTest::newRow("3 GiB, checked") << 3 * (qint64(1) << 30) << Checked << QByteArray("3221225472");
        QTest::newRow("5 GiB, plain") << 5 * (qint64(1) << 30) << Plain << QByteArray("1073741824");
        QTest::newRow("5 GiB, checked") << 5 * (qint64(1) << 30) << Checked << QByteArray("5368709120");
    }
    void sizesAreWrittenForTheLevel()
    {
        QFETCH(qint64, size);
        QFETCH(int, level);
        QTEST(WireSize::write(size, level), "text");
    }

    void sizesAreReadAsWhatTheyStandFor_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("size"); // -1: no size
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("plain 3 GiB") << QByteArray("-1073741824") << 3 * (qint64(1) << 30);
        QTest::newRow("minus one") << QByteArray("-1") << qint64(0xFFFFFFFFll);
        QTest::newRow("most negative") << QByteArray("-2147483648") << qint64(0x80000000ll);
        QTest::newRow("below 32 bits") << QByteArray("-2147483649") << qint64(-1);
        QTest::newRow("5 GiB") << QByteArray("5368709120") << 5 * (qint64(1) << 30);
        QTest::newRow("eighteen digits") << QByteArray("999999999999999999") << qint64(999999999999999999ll);
        QTest::newRow("nineteen digits") << QByteArray("9999999999999999999") << qint64(-1);
        QTest::newRow("plus") << QByteArray("+5") << qint64(-1);
        QTest::newRow("space") << QByteArray(" 5") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
        QTest::newRow("minus alone") << QByteArray("-") << qint64(-1);
        QTest::newRow("hex") << QByteArray("0x10") << qint64(-1);
    }
    void sizesAreReadAsWhatTheyStandFor()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, size);
        const std::optional<qint64> read = WireSize::read(text);
        QCOMPARE(read.value_or(-1), size);
    }

    void countsAreLittleEndian_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("1000, plain") << qint64(1000) << Plain << QByteArray::fromHex("e8030000");
        QTest::newRow("3 GiB, plain") << qint64(0xC0000000ll) << Plain << QByteArray::fromHex("000000c0");
        QTest::newRow("largest plain") << qint64(0xFFFFFFFFll) << Plain << QByteArray::fromHex("ffffffff");
        QTest::newRow("1000, checked") << qint64(1000) << Checked << QByteArray::fromHex("e803000000000000");
        QTest::newRow("5 GiB, checked") << 5 * (qint64(1) << 30) << Checked << QByteArray::fromHex("0000004001000000");
    }
    void countsAreLittleEndian()
    {
        QFETCH(qint64, count);
        QFETCH(int, level);
        QFETCH(QByteArray, bytes);
        QCOMPARE(WireSize::count(count, level), bytes);
        QCOMPARE(WireSize::readCount(bytes, level), count);
    }

    void aNegativePlainCountKeepsItsBytes()
    {
        // An owner whose file is shorter than the offset asked sends what it always sent.
        QCOMPARE(WireSize::count(-500, Plain), QByteArray::fromHex("0cfeffff"));
        QCOMPARE(WireSize::readCount(QByteArray::fromHex("e80300"), Plain), qint64(-1));
    }

    void onlyTheCheckedLevelCarriesFourGiB()
    {
        QVERIFY(WireSize::carries(0xFFFFFFFFll, Plain));
        QVERIFY(!WireSize::carries(0x100000000ll, Plain));
        QVERIFY(WireSize::carries(0x100000000ll, Checked));
    }
};

QTEST_GUILESS_MAIN(TestWireSize)
#include "tst_wiresize.moc"
