/*
 * Checks with tables of rows how a copy picks its own address from those of its host, and which
 * addresses count as private. Qt Test runs select() and privateTest() once for each row that the
 * function with the same name and "_data" adds. The rows show the rule: the last address that is
 * not private wins, and if there is none, the last one examined.
 */
#include "app/core/OwnAddress.h"

#include <QTest>

using namespace OwnAddress;

class TestOwnAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void select_data()
    {
        QTest::addColumn<QStringList>("host");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("list");
        QTest::newRow("public after private") << QStringList{"192.168.1.5", "203.0.113.4"} << "203.0.113.4"
                                              << "/192.168.1.5/203.0.113.4";
        QTest::newRow("public before private") << QStringList{"203.0.113.4", "192.168.1.5"} << "203.0.113.4"
                                               << "/203.0.113.4/192.168.1.5";
        QTest::newRow("only private: the last") << QStringList{"192.168.1.5", "169.254.3.3"} << "169.254.3.3"
                                                << "/192.168.1.5/169.254.3.3";
        QTest::newRow("last of two public") << QStringList{"203.0.113.4", "127.0.1.2"} << "127.0.1.2"
                                            << "/203.0.113.4/127.0.1.2";
        QTest::newRow("public after a private range") << QStringList{"203.0.113.4", "10.77.0.2", "100.64.0.9"}
                                                      << "203.0.113.4" << "/203.0.113.4/10.77.0.2/100.64.0.9";
        QTest::newRow("short address is not taken") << QStringList{"1.2.3.4", "192.168.0.1"} << "192.168.0.1"
                                                    << "/1.2.3.4/192.168.0.1";
        // QCOMPARE takes a null and an empty QString as equal, so this row does not tell them
        // apart.
        QTest::newRow("none") << QStringList{} << QString() << QString();
        QStringList twelve;
        for (int i = 1; i <= 12; ++i)
            twelve << QStringLiteral("10.0.0.%1").arg(i);
        QString eleven;
        for (int i = 1; i <= 11; ++i)
            eleven += QStringLiteral("/10.0.0.%1").arg(i);
        QTest::newRow("only eleven examined") << twelve << "10.0.0.11" << eleven;
    }
    void select()
    {
        QFETCH(QStringList, host);
        QFETCH(QString, chosen);
        QFETCH(QString, list);
        const Choice c = SelectLocalAddress(host);
        QCOMPARE(c.address, chosen);
        QCOMPARE(c.list, list);
    }

    void privateTest_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        const QList<QPair<const char *, bool>> cases = {
            {"172.16.0.1", true},   {"172.31.255.1", true}, {"172.15.0.1", false}, {"172.32.0.1", false},
            {"172.100.0.1", false}, {"10.1.2.3", true},     {"10.77.0.2", true},   {"100.64.0.1", true},
            {"100.127.255.254", true}, {"100.63.0.1", false}, {"100.128.0.1", false}, {"11.0.0.1", false},
            {"1.10.0.1", false},    {"127.0.0.1", true},   {"169.254.0.9", true},
            {"192.168.7.7", true},  {"127.0.1.2", false},   {"127.0.0.2", true},   {"", false},
            {"172.", false},        {"172.1x.0.1", false},
        };
        // The empty address is tagged "empty" so that its row has a name in the test output.
        for (const auto &[address, priv] : cases)
            QTest::newRow(*address ? address : "empty") << QString::fromLatin1(address) << priv;
    }
    void privateTest()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPrivate);
        QCOMPARE(IsPrivateAddress(address), isPrivate);
    }
};

QTEST_GUILESS_MAIN(TestOwnAddress)
#include "tst_ownaddress.moc"
