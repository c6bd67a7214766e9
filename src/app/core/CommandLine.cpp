/*
 * Turns the program's arguments into a filled CommandLine, or into one whose outcome and message
 * tell the caller what to print instead of running. parse stops at the first problem it meets:
 * syntax, then help and version, then repeated options, then the values one after another. It
 * works before the application object exists, whereas defaultProfileDir asks Qt where the
 * executable lies and belongs after it. A caller can therefore parse with an empty default folder
 * and fill in the profile folder later.
 */
#include "app/core/CommandLine.h"

#include "app/core/Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QDir>
#include <QUrl>

namespace {

// Wraps the text between the program's name and the hint, newlines included, so callers pass a
// bare phrase. The other fields keep their defaults: read the outcome before using them.
CommandLine error(const QString &text)
{
    CommandLine c;
    c.outcome = CommandLine::Outcome::Error;
    c.message = QStringLiteral("orvane: ") + text
        + QStringLiteral("\nTry 'orvane --help' for more information.\n");
    return c;
}

bool isDirectoryUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty() && text.endsWith(QLatin1Char('/'));
}

} // namespace

// Keeps argv[0] in the list, because QCommandLineParser takes the first entry for the program name
// and would otherwise swallow the first option.
QStringList CommandLine::arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

CommandLine CommandLine::parse(const QStringList &arguments, const QString &defaultProfile)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Orvane: share files, search, chat and meet on boards, peer to peer."));
    const QCommandLineOption profile(QStringLiteral("profile"),
        QStringLiteral("Folder of orvane.ini, Log.txt and Chat.txt."), QStringLiteral("DIR"));
    const QCommandLineOption address(QStringLiteral("address"),
        QStringLiteral("Use this IPv4 address as the own address; listen and connect on it."), QStringLiteral("A"));
    const QCommandLineOption offset(QStringLiteral("port-offset"),
        QStringLiteral("Add N to every port, listening and connecting."), QStringLiteral("N"));
    const QCommandLineOption directory(QStringLiteral("directory"),
        QStringLiteral("A directory base address ending with \"/\" (up to three, tried in order)."), QStringLiteral("URL"));
    const QCommandLineOption connectivity(QStringLiteral("connectivity"),
        QStringLiteral("The address of the connectivity check (default: the first directory)."), QStringLiteral("URL"));
    const QCommandLineOption start(QStringLiteral("start"), QStringLiteral("Press Start once the window is shown."));
    const QCommandLineOption headless(QStringLiteral("headless"),
        QStringLiteral("Run without a window: Start at once, serve, and write the log to standard output as well."));
    const QCommandLineOption control(QStringLiteral("control"),
        QStringLiteral("Serve the control interface (JSON over HTTP) on 127.0.0.1:PORT; "
                       "requests carry the token written to control.token in the profile folder."),
        QStringLiteral("PORT"));
    const QCommandLineOption controlListen(QStringLiteral("control-listen"),
        QStringLiteral("Serve the control interface and its web page over HTTPS on ADDRESS:PORT as well, with this "
                       "copy's own certificate (its keyprint is printed at start)."),
        QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption webPassword(QStringLiteral("web-password"),
        QStringLiteral("Read a password for the web page's sign-in from standard input, keep its salted hash in the "
                       "profile folder (empty: remove it), and exit."));
    // Help and version are plain options here, so that parse can hand their text back in the
    // result and leave printing and exiting to the caller.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Show the version and exit."));
    parser.addOptions({profile, address, offset, directory, connectivity, start, headless, control, controlListen,
                       webPassword, help, version});

    // parse() reports an unknown option or a missing value by returning false; process() would
    // print the message and end the program itself.
    if (!parser.parse(arguments))
        return error(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return error(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    CommandLine c;
    // Help wins over version, and both come before the values are checked: "--help --port-offset
    // x" still shows the help. A syntax error was already refused above, so "--help --bogus" is an
    // error.
    if (parser.isSet(help)) {
        c.outcome = Outcome::Help;
        // Parsed before the application object exists, Qt cannot name the
        // program in the usage line.
        c.message = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("orvane"));
        return c;
    }
    if (parser.isSet(version)) {
        c.outcome = Outcome::Version;
        c.message = QStringLiteral("Orvane %1 build %2\n").arg(QLatin1String(Version::Number), QLatin1String(Version::Build));
        return c;
    }
    // value() gives the last of several values, so a repeated option would silently override the
    // earlier one. --directory is not in this list because it may be repeated.
    for (const QCommandLineOption *single : {&profile, &address, &offset, &connectivity, &control, &controlListen})
        if (parser.values(*single).size() > 1)
            return error(QStringLiteral("--%1 given more than once").arg(single->names().constFirst()));

    c.profileGiven = parser.isSet(profile);
    // An empty folder given on purpose would otherwise pass the test below as if no folder had
    // been chosen.
    if (c.profileGiven && parser.value(profile).isEmpty())
        return error(QStringLiteral("--profile needs a folder"));
    const QString folder = c.profileGiven ? parser.value(profile) : defaultProfile;
    // A relative folder is fixed against the current directory now, so a later change of directory
    // cannot move it: "../p/" given in /home/a becomes /home/p.
    if (!folder.isEmpty())
        c.config.profileDir = QDir::cleanPath(QDir(folder).absolutePath());

    if (parser.isSet(address)) {
        const QHostAddress a(parser.value(address));
        // The address must print back exactly as it was typed, which refuses other spellings that
        // the parser might take for the same address.
        if (a.isNull() || a.protocol() != QAbstractSocket::IPv4Protocol
            || a.toString() != parser.value(address))
            return error(QStringLiteral("--address needs a dotted IPv4 address, not '%1'").arg(parser.value(address)));
        c.config.address = a;
    }
    if (parser.isSet(offset)) {
        bool ok = false;
        // The largest offset is 64508, which moves port 1027 to 65535; 64509 would give 65536.
        // Text such as "12x" leaves ok false.
        const int n = parser.value(offset).toInt(&ok);
        // The highest port of the table plus the offset must stay a port.
        if (!ok || n < 0 || n > 65535 - 1027)
            return error(QStringLiteral("--port-offset needs a number from 0 to %1, not '%2'")
                             .arg(65535 - 1027).arg(parser.value(offset)));
        c.config.portOffset = n;
    }
    if (parser.isSet(directory)) {
        const QStringList urls = parser.values(directory);
        if (urls.size() > 3)
            return error(QStringLiteral("--directory can be given at most three times"));
        // The order is kept, and one bad address refuses the whole command line.
        for (const QString &url : urls)
            if (!isDirectoryUrl(url))
                return error(QStringLiteral("--directory needs an http address ending with \"/\", not '%1'").arg(url));
        c.config.directories = urls;
    }
    if (parser.isSet(connectivity)) {
        // No final slash is asked for here, unlike --directory, and the address is stored as typed
        // rather than as QUrl would rewrite it.
        const QUrl url(parser.value(connectivity), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            return error(QStringLiteral("--connectivity needs an http address, not '%1'").arg(parser.value(connectivity)));
        c.config.connectivityUrl = parser.value(connectivity);
    }
    if (parser.isSet(control)) {
        bool ok = false;
        const int port = parser.value(control).toInt(&ok);
        // Port 0 is refused because 0 in controlPort means that there is no control interface. The
        // range also keeps the cast below exact.
        if (!ok || port < 1 || port > 65535)
            return error(QStringLiteral("--control needs a port from 1 to 65535, not '%1'").arg(parser.value(control)));
        c.controlPort = quint16(port);
    }
    if (parser.isSet(controlListen)) {
        const QString value = parser.value(controlListen);
        // The last colon separates the port, since an IPv6 address has colons of its own:
        // "[::1]:8443" splits at 5 into "[::1]" and 8443, and the brackets then come off. Without
        // a colon the index is -1 and the test below refuses the value; ":8443" gives 0 and is
        // refused too.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        QString host = value.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        const QHostAddress a(host);
        bool ok = false;
        const int port = value.mid(colon + 1).toInt(&ok);
        if (colon < 1 || a.isNull() || !ok || port < 1 || port > 65535)
            return error(QStringLiteral("--control-listen needs ADDRESS:PORT (an IP address, or [IPv6]:PORT), not '%1'")
                             .arg(value));
        c.controlListen = qMakePair(a, quint16(port));
    }
    // These are only recorded; with the outcome still Run, acting on them is up to the caller.
    c.webPassword = parser.isSet(webPassword);
    c.start = parser.isSet(start);
    c.headless = parser.isSet(headless);
    return c;
}

// Needs the application object, which supplies the executable's folder and the names that make up
// the per-user folder. It only picks a path and creates nothing.
QString CommandLine::defaultProfileDir()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    // An installed copy, with its description in ../share beside it, never
    // keeps its files next to the executable, even where it may (as root).
    const bool installed = QFileInfo::exists(exeDir + QStringLiteral("/../share/metainfo/org.orvane.Orvane.metainfo.xml"));
    if (!installed && QFileInfo(exeDir).isWritable())
        return exeDir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
