/*
 * Checks how a size cell, which arrives as text, is turned into a short readable size and an exact
 * tooltip. A table of cells goes through shown(), bytesOf() and exact(), from zero through the
 * rounding edges to the largest 64-bit count, and on to texts that are no count and must stay as
 * they are. The expected texts depend on the default locale, so it is set before the first test
 * and put back after the German one.
 */
#include "app/core/SizeText.h"

#include <QLocale>
#include <QTest>

class TestSizeText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // A cell, what the list shows for it and its tooltip (empty: none).
    void cellsAreShownReadable_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("exact");
        QTest::newRow("zero") << "0" << "0 B" << "0 bytes";
        QTest::newRow("one") << "1" << "1 B" << "1 byte";
        QTest::newRow("999") << "999" << "999 B" << "999 bytes";
        QTest::newRow("1000") << "1000" << "1.0 kB" << "1,000 bytes";
        // Units are powers of 1000, not 1024: 1536 / 1000 = 1.536, shown as 1.5.
        QTest::newRow("1536") << "1536" << "1.5 kB" << "1,536 bytes";
        // Halves go up, and the rounding is done on the whole count.
        QTest::newRow("1550") << "1550" << "1.6 kB" << "1,550 bytes";
        // 1.549 goes down to 1.5. Rounding to 1.55 first and then again would wrongly give 1.6.
        QTest::newRow("1549") << "1549" << "1.5 kB" << "1,549 bytes";
        QTest::newRow("99.9 kB") << "99949" << "99.9 kB" << "99,949 bytes";
        // 99.95 kB would read "100.0 kB": from 100 on, whole numbers.
        QTest::newRow("99.95 kB") << "99950" << "100 kB" << "99,950 bytes";
        QTest::newRow("120 MB") << "120000000" << "120 MB" << "120,000,000 bytes";
        QTest::newRow("999.4 kB") << "999499" << "999 kB" << "999,499 bytes";
        // Not "1000 kB".
        QTest::newRow("999.5 kB") << "999500" << "1.0 MB" << "999,500 bytes";
        QTest::newRow("4.7e9") << "4700000000" << "4.7 GB" << "4,700,000,000 bytes";
        QTest::newRow("5 GiB") << "5368709120" << "5.4 GB" << "5,368,709,120 bytes";
        QTest::newRow("2^31 - 1") << "2147483647" << "2.1 GB" << "2,147,483,647 bytes";
        QTest::newRow("1.5 TB") << "1500000000000" << "1.5 TB" << "1,500,000,000,000 bytes";
        QTest::newRow("2^63 - 1") << "9223372036854775807" << "9.2 EB" << "9,223,372,036,854,775,807 bytes";
        // The largest value a quint64 holds. One more, in the 2^64 row, no longer fits and is
        // treated as text.
        QTest::newRow("2^64 - 1") << "18446744073709551615" << "18.4 EB" << "18,446,744,073,709,551,615 bytes";
        QTest::newRow("leading zeros") << "0001536" << "1.5 kB" << "1,536 bytes";
        // No count: the cell as it is, no tooltip.
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("2^64") << "18446744073709551616" << "18446744073709551616" << "";
        QTest::newRow("negative") << "-1" << "-1" << "";
        QTest::newRow("plus sign") << "+5" << "+5" << "";
        QTest::newRow("spaces") << " 5" << " 5" << "";
        QTest::newRow("grouped") << "1,536" << "1,536" << "";
        QTest::newRow("word") << "n/a" << "n/a" << "";
        QTest::newRow("digits then text") << "12ab" << "12ab" << "";
    }
    void cellsAreShownReadable()
    {
        QFETCH(QString, cell);
        QFETCH(QString, shown);
        QFETCH(QString, exact);
        QCOMPARE(SizeText::shown(cell), shown);
        const std::optional<quint64> bytes = SizeText::bytesOf(cell);
        // An empty tooltip in the table marks a cell that is no count. Presence is what is tested,
        // so the cell "0" still counts as a value.
        QCOMPARE(bytes.has_value(), !exact.isEmpty());
        if (bytes)
            QCOMPARE(SizeText::exact(*bytes), exact);
    }

    void theUsersLocaleSeparatesTheDigits()
    {
        // The default locale belongs to the whole process, hence the reset to the C locale at the
        // end.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(SizeText::readable(4700000000), QStringLiteral("4,7 GB"));
        QCOMPARE(SizeText::exact(5368709120), QStringLiteral("5.368.709.120 bytes"));
        QLocale::setDefault(QLocale::c());
    }
};

QTEST_GUILESS_MAIN(TestSizeText)
#include "tst_sizetext.moc"
