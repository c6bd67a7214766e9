/*
 * Checks lookups between calling codes, country names and Qt territories, and the code derived
 * from the system locale. The rows of the data slots pin chosen cases, while one test sweeps Qt's
 * whole territory list to tie the two lookups together. The locale test starts this same binary
 * again under another environment; the initialiser below sees a marker variable there, prints the
 * derived code and exits, and the parent compares that output.
 */
#include "app/core/CountryTable.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTest>

#include <cstdio>
#include <cstdlib>

// When started again by systemCountryCode() under another locale environment,
// the binary only reports the code it derives and leaves before any test runs.
static const bool reportedChildCode = [] {
    // Static initialisation runs before main(), so a normal run must not have this variable set,
    // or it would exit here without testing anything.
    if (!qEnvironmentVariableIsSet("TST_COUNTRYTABLE_REPORT"))
        return false;
    // The brackets keep an empty code visible: the C locale prints [], which differs from a child
    // that printed nothing.
    std::printf("[%s]\n", qPrintable(CountryTable::systemCountryCode()));
    std::fflush(stdout);
    std::exit(0);
}();

class TestCountryTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countryName_data();
    void countryName();
    void codeForTerritory_data();
    void codeForTerritory();
    void everyTerritoryWithPhonesHasANamedCode();
    void systemCountryCode_data();
    void systemCountryCode();
};

void TestCountryTable::countryName_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    // A shared code has one name: 1 gives the United States here, although Canada and Jamaica map
    // to 1 as well.
    QTest::newRow("1 principal of a shared code") << "1" << "United States of America";
    QTest::newRow("7 principal of a shared code") << "7" << "Russia";
    QTest::newRow("33") << "33" << "France";
    QTest::newRow("44") << "44" << "United Kingdom";
    QTest::newRow("49") << "49" << "Germany";
    QTest::newRow("82") << "82" << "Korea (South)";
    QTest::newRow("358") << "358" << "Finland";
    QTest::newRow("672") << "672" << "Norfolk Island";
    QTest::newRow("998 last") << "998" << "Uzbekistan";

    // Neither a prefix nor an extension of a listed code is a code.
    QTest::newRow("3 prefix") << "3" << "";
    QTest::newRow("35 prefix") << "35" << "";
    QTest::newRow("3581 extension") << "3581" << "";
    QTest::newRow("unassigned 999") << "999" << "";

    QTest::newRow("empty") << "" << "";
    QTest::newRow("letters") << "abc" << "";
    QTest::newRow("six digits") << "999999" << "";
    QTest::newRow("10 kB of digits") << QString(10240, QLatin1Char('3')) << "";
    QTest::newRow("trailing markup") << "33<" << "";
    // A numeric parse would read 33 out of " 33", "+33" and "033", so these rows require the text
    // itself to match.
    QTest::newRow("leading space") << " 33" << "";
    QTest::newRow("trailing space") << "33 " << "";
    QTest::newRow("plus sign") << "+33" << "";
    QTest::newRow("minus sign") << "-7" << "";
    QTest::newRow("leading zero") << "033" << "";
    QTest::newRow("zero") << "0" << "";
    // 4294967329 is 2^32 + 33, so a conversion that dropped the high bits would answer France.
    QTest::newRow("wraps to 33 in 32 bits") << "4294967329" << "";
    // QChar::isDigit() accepts non-ASCII digits such as these and the next row's, so a check built
    // on it would not be enough to reject them.
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\xEF\xBC\x93\xEF\xBC\x93") << "";
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\xD9\xA3\xD9\xA3") << "";
    // The NUL is appended as a QChar to make a three-character string; code that stopped at the
    // NUL would see 33.
    QTest::newRow("embedded nul") << (QStringLiteral("33") + QChar(0)) << "";
    QTest::newRow("path separator") << "1\\33" << "";
}

void TestCountryTable::countryName()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(CountryTable::countryName(code), name);
}

void TestCountryTable::codeForTerritory_data()
{
    QTest::addColumn<QLocale::Territory>("territory");
    QTest::addColumn<QString>("code");

    QTest::newRow("France") << QLocale::France << "33";
    QTest::newRow("United States") << QLocale::UnitedStates << "1";
    QTest::newRow("Canada shares 1") << QLocale::Canada << "1";
    QTest::newRow("Jamaica shares 1") << QLocale::Jamaica << "1";
    QTest::newRow("Russia") << QLocale::Russia << "7";
    QTest::newRow("Kazakhstan shares 7") << QLocale::Kazakhstan << "7";
    QTest::newRow("United Kingdom") << QLocale::UnitedKingdom << "44";
    QTest::newRow("Jersey shares 44") << QLocale::Jersey << "44";
    QTest::newRow("Germany") << QLocale::Germany << "49";
    QTest::newRow("Aland shares 358") << QLocale::AlandIslands << "358";
    QTest::newRow("Japan") << QLocale::Japan << "81";
    QTest::newRow("Brazil") << QLocale::Brazil << "55";
    QTest::newRow("any territory") << QLocale::AnyTerritory << "";
    QTest::newRow("world") << QLocale::World << "";
    QTest::newRow("european union") << QLocale::EuropeanUnion << "";
    QTest::newRow("bouvet island, no phones") << QLocale::BouvetIsland << "";
}

void TestCountryTable::codeForTerritory()
{
    QFETCH(QLocale::Territory, territory);
    QFETCH(QString, code);
    QCOMPARE(CountryTable::codeForTerritory(territory), code);
}

// Territories come from Qt's own enumeration, so a two-letter one added by a newer Qt fails here
// until it gets a named code or joins the exceptions.
void TestCountryTable::everyTerritoryWithPhonesHasANamedCode()
{
    // Uninhabited places and groupings have no calling code of their own.
    const QSet<QString> withoutPhones = {"BV", "CP", "HM", "QO", "EU"};
    for (int t = 1; t <= int(QLocale::LastTerritory); ++t) {
        const auto territory = QLocale::Territory(t);
        const QString iso = QLocale::territoryToCode(territory);
        if (iso.size() != 2 || !iso.at(0).isLetter())
            continue; // numeric regions such as 001 (World) or 419
        const QString code = CountryTable::codeForTerritory(territory);
        const QString what = iso + QLatin1Char(' ') + QLocale::territoryToString(territory)
                             + QLatin1String(" -> '") + code + QLatin1Char('\'');
        if (withoutPhones.contains(iso)) {
            // A listed exception that gains a code fails too, which keeps the set exact.
            QVERIFY2(code.isEmpty(), qPrintable(what));
        } else {
            QVERIFY2(!code.isEmpty(), qPrintable(what));
            QVERIFY2(!CountryTable::countryName(code).isEmpty(), qPrintable(what));
        }
    }
}

void TestCountryTable::systemCountryCode_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");

    QTest::newRow("fr_FR") << "fr_FR.UTF-8" << "33";
    QTest::newRow("en_GB") << "en_GB.UTF-8" << "44";
    QTest::newRow("en_CA") << "en_CA.UTF-8" << "1";
    QTest::newRow("kk_KZ") << "kk_KZ.UTF-8" << "7";
    QTest::newRow("sv_AX") << "sv_AX" << "358";
    // With no territory given, QLocale fills in the likely one for the language, Germany for de.
    QTest::newRow("language only") << "de" << "49";
    QTest::newRow("C has no territory") << "C" << "";
}

void TestCountryTable::systemCountryCode()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);

    // In this process: whatever the machine's locale is, the code is its territory's.
    QCOMPARE(CountryTable::systemCountryCode(),
             CountryTable::codeForTerritory(QLocale::system().territory()));

    // In a child with a chosen locale: the code really follows the environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList keys = env.keys();
    for (const QString &key : keys) {
        // Inherited locale variables are removed so that the LC_ALL set below alone decides the
        // child's locale.
        if (key == QLatin1String("LANG") || key == QLatin1String("LANGUAGE")
            || key.startsWith(QLatin1String("LC_")))
            env.remove(key);
    }
    env.insert(QStringLiteral("LC_ALL"), locale);
    // Without this marker the child would run the whole suite and start children of its own.
    env.insert(QStringLiteral("TST_COUNTRYTABLE_REPORT"), QStringLiteral("1"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY2(child.waitForFinished(30000), qPrintable(child.errorString()));
    // exitCode() is meaningful only after a normal exit, so the status is compared first.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
             QLatin1Char('[') + code + QLatin1Char(']'));
}

// The application object made here is what applicationFilePath() relies on; a reporting child
// exits before this main() runs.
QTEST_MAIN(TestCountryTable)
#include "tst_countrytable.moc"
