/*
 * Checks how CommandLine::parse() turns arguments into a configuration or an outcome, and how
 * MachineId forms identifiers. The arguments are given as string lists with the program name
 * first, so nothing is started and no port is opened. Two tests take their rows from a _data
 * function of the same name. Refused input is judged by its outcome and the start of its message,
 * so the wording can change freely.
 */
#include "app/core/CommandLine.h"
#include "app/core/MachineId.h"

#include <QRegularExpression>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void options()
    {
        // Gives every option here at once, with --directory twice, to show that the values do not
        // disturb each other and that directories add up instead of replacing one another.
        const CommandLine c = CommandLine::parse(
            {"orvane", "--profile", "/tmp/p", "--address", "127.0.1.2", "--port-offset", "20000", "--directory",
             "http://127.0.0.1:7150/", "--directory", "http://127.0.0.9:80/dir/", "--start", "--control", "8715"});
        QCOMPARE(c.outcome, CommandLine::Outcome::Run);
        QVERIFY(c.profileGiven);
        QCOMPARE(c.config.profileDir, QStringLiteral("/tmp/p"));
        QCOMPARE(c.config.address, QHostAddress(QStringLiteral("127.0.1.2")));
        QCOMPARE(c.config.portOffset, 20000);
        QCOMPARE(c.config.directories.size(), 2);
        QVERIFY(c.start);
        QCOMPARE(c.controlPort, quint16(8715));
        // --control alone sets a port and must leave the listen address unset; the two options
        // fill separate fields.
        QVERIFY(!c.controlListen);
        QVERIFY(!c.webPassword);
    }

    void webPageOptions_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("IPv4") << "192.168.1.20:8716" << "192.168.1.20" << 8716;
        // The brackets divide the address from the port and are not part of the address:
        // [fd00::20]:443 gives fd00::20 and 443.
        QTest::newRow("IPv6 in brackets") << "[fd00::20]:443" << "fd00::20" << 443;
        QTest::newRow("every address") << "0.0.0.0:8716" << "0.0.0.0" << 8716;
    }
    void webPageOptions()
    {
        QFETCH(QString, listen);
        QFETCH(QString, address);
        QFETCH(int, port);
        // --web-password stands last and without a value, so it has to be read as a switch.
        const CommandLine c = CommandLine::parse({"orvane", "--headless", "--control-listen", listen, "--web-password"});
        QCOMPARE(c.outcome, CommandLine::Outcome::Run);
        QVERIFY(c.controlListen);
        QCOMPARE(c.controlListen->first, QHostAddress(address));
        QCOMPARE(int(c.controlListen->second), port);
        QVERIFY(c.webPassword);
        // --control-listen does not set the --control port, which stays 0 when that option is not
        // given.
        QCOMPARE(c.controlPort, quint16(0));
    }

    void defaults()
    {
        // The second argument is the folder used as the profile when --profile is absent;
        // profileGiven tells the two cases apart.
        const CommandLine c = CommandLine::parse({"orvane"}, QStringLiteral("/opt/orvane"));
        QCOMPARE(c.outcome, CommandLine::Outcome::Run);
        QVERIFY(!c.profileGiven);
        QCOMPARE(c.config.profileDir, QStringLiteral("/opt/orvane"));
        QCOMPARE(c.config.directories, QStringList{QStringLiteral("http://127.0.0.1:7150/")});
        QCOMPARE(c.config.portOffset, 0);
        // A null address means that none was chosen, which differs from any address the user could
        // give.
        QVERIFY(c.config.address.isNull());
        QCOMPARE(c.controlPort, quint16(0));
    }

    // Each row holds one mistake, so an error can only come from the point its name tells. Several
    // are near misses of accepted input: the address without its final slash, the port one above
    // 65535, a fourth directory.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown option") << QStringList{"orvane", "--bogus"};
        QTest::newRow("missing value") << QStringList{"orvane", "--profile"};
        QTest::newRow("empty profile") << QStringList{"orvane", "--profile", ""};
        QTest::newRow("host name as address") << QStringList{"orvane", "--address", "localhost"};
        QTest::newRow("IPv6 address") << QStringList{"orvane", "--address", "::1"};
        QTest::newRow("short address") << QStringList{"orvane", "--address", "127.1"};
        QTest::newRow("offset not a number") << QStringList{"orvane", "--port-offset", "ten"};
        QTest::newRow("offset too big") << QStringList{"orvane", "--port-offset", "65000"};
        QTest::newRow("negative offset") << QStringList{"orvane", "--port-offset", "-1"};
        QTest::newRow("directory without slash") << QStringList{"orvane", "--directory", "http://127.0.0.1:7150"};
        QTest::newRow("directory not http") << QStringList{"orvane", "--directory", "ftp://h/"};
        QTest::newRow("four directories") << QStringList{"orvane", "--directory", "http://a/", "--directory", "http://b/",
                                                         "--directory", "http://c/", "--directory", "http://d/"};
        QTest::newRow("bad connectivity") << QStringList{"orvane", "--connectivity", "nowhere"};
        QTest::newRow("stray argument") << QStringList{"orvane", "file.txt"};
        QTest::newRow("two profiles") << QStringList{"orvane", "--profile", "a", "--profile", "b"};
        QTest::newRow("control port zero") << QStringList{"orvane", "--control", "0"};
        QTest::newRow("control port too big") << QStringList{"orvane", "--control", "65536"};
        QTest::newRow("control port not a number") << QStringList{"orvane", "--control", "http"};
        QTest::newRow("two control ports") << QStringList{"orvane", "--control", "1", "--control", "2"};
        QTest::newRow("listen without port") << QStringList{"orvane", "--control-listen", "192.168.1.20"};
        QTest::newRow("listen on a host name") << QStringList{"orvane", "--control-listen", "nas.local:8716"};
        QTest::newRow("listen port zero") << QStringList{"orvane", "--control-listen", "192.168.1.20:0"};
        // Without brackets the last colon could belong to the address or start a port, so this
        // form is refused.
        QTest::newRow("listen IPv6 without brackets") << QStringList{"orvane", "--control-listen", "fd00::20"};
        // The switch takes no value, so the word after it makes the command line an error and is
        // not used as a password.
        QTest::newRow("web password on the command line") << QStringList{"orvane", "--web-password", "secret"};
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        const CommandLine c = CommandLine::parse(args, QStringLiteral("/x"));
        QCOMPARE(c.outcome, CommandLine::Outcome::Error);
        // The program name in front marks the message as its own among other output on a terminal.
        QVERIFY(c.message.startsWith(QLatin1String("orvane: ")));
    }

    void helpAndVersion()
    {
        QCOMPARE(CommandLine::parse({"orvane", "--help"}).outcome, CommandLine::Outcome::Help);
        QVERIFY(CommandLine::parse({"orvane", "--help"}).message.contains(QLatin1String("--port-offset")));
        QVERIFY(CommandLine::parse({"orvane", "--help"}).message.contains(QLatin1String("--control <PORT>")));
        const CommandLine v = CommandLine::parse({"orvane", "--version"});
        QCOMPARE(v.outcome, CommandLine::Outcome::Version);
        QVERIFY(v.message.contains(QLatin1String("0.99.02")));
    }

    void machineIdentifiers()
    {
        // An identifier is 3F and eight upper-case hexadecimal digits, ten characters in all.
        static const QRegularExpression shape(QStringLiteral("^3F[0-9A-F]{8}$"));
        const QString a = MachineId::make_machine_id(QStringLiteral("/tmp/profile-a"));
        QVERIFY(shape.match(a).hasMatch());
        // The same folder must give the same identifier each time, and another folder another one,
        // so a copy keeps its identity between runs.
        QCOMPARE(MachineId::make_machine_id(QStringLiteral("/tmp/profile-a")), a);
        QVERIFY(MachineId::make_machine_id(QStringLiteral("/tmp/profile-b")) != a);
        // Moved by the offset, down above the threshold and up below it, within 32 bits.
        QCOMPARE(MachineId::fromSerial(0), QStringLiteral("3F") + QStringLiteral("%1").arg(MachineId::Offset, 8, 16, QLatin1Char('0')).toUpper());
        // The largest serial moves down, to 0xFFFFFFFF - Offset. Moving it up would need more than
        // eight digits.
        QCOMPARE(MachineId::fromSerial(0xFFFFFFFFu),
                 QStringLiteral("3F") + QStringLiteral("%1").arg(0xFFFFFFFFu - MachineId::Offset, 8, 16, QLatin1Char('0')).toUpper());
        // The threshold itself is only checked for its shape, so this line does not settle in
        // which direction it moves.
        QVERIFY(shape.match(MachineId::fromSerial(MachineId::Threshold)).hasMatch());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
