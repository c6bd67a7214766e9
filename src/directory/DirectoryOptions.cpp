#include "directory/DirectoryOptions.h"

#include "directory/DirectoryStore.h"
#include "directory/PostgresDirectoryStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

namespace {

// "HOST:PORT", the host an IPv4 address, "[IPv6]" or "localhost".
bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return false;
    const QHostAddress parsed = host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                                   : QHostAddress(host);
    if (parsed.isNull())
        return false;
    *address = parsed;
    *port = quint16(value);
    return true;
}

} // namespace

DirectoryOptions DirectoryOptions::parse(const QStringList &arguments)
{
    DirectoryOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The directory of Orvane copies: records the address that a copy reports\n"
        "and answers the addresses of the copies seen within the time-to-live."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption listenOption(
        QStringLiteral("listen"),
        QStringLiteral("Address and port to serve HTTP on (port 0: any free port)."),
        QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:7150"));
    const QCommandLineOption dbOption(
        QStringLiteral("db"),
        QStringLiteral("The store: an SQLite file, or a PostgreSQL database shared by\n"
                       "several front-ends, postgresql://user[:password]@host[:port]/dbname."),
        QStringLiteral("FILE|URL"), options.database);
    const QCommandLineOption ttlOption(
        QStringLiteral("ttl"), QStringLiteral("How long a copy stays listed after its check-in."),
        QStringLiteral("SECONDS"), QString::number(options.timeToLiveSeconds));
    const QCommandLineOption maxListOption(
        QStringLiteral("max-list"),
        QStringLiteral("At most this many copies in an answer, the most recently seen first."),
        QStringLiteral("N"), QString::number(options.maxListed));
    const QCommandLineOption proxyOption(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("A reverse proxy or load balancer in front of the directory: for\n"
                       "connections from it, the caller is the address that it puts\n"
                       "in X-Forwarded-For. May be given several times."),
        QStringLiteral("ADDRESS"));
    parser.addOption(listenOption);
    parser.addOption(proxyOption);
    parser.addOption(dbOption);
    parser.addOption(ttlOption);
    parser.addOption(maxListOption);

    auto invalid = [&](const QString &why) {
        options.outcome = Outcome::Invalid;
        options.text = why + QStringLiteral("\nTry '%1 --help'.").arg(QCoreApplication::applicationName());
        return options;
    };

    if (!parser.parse(arguments))
        return invalid(parser.errorText());
    if (parser.isSet(helpOption)) {
        options.outcome = Outcome::ShowHelp;
        options.text = parser.helpText();
        return options;
    }
    if (parser.isSet(versionOption)) {
        options.outcome = Outcome::ShowVersion;
        options.text = QCoreApplication::applicationName() + u' '
                       + QCoreApplication::applicationVersion();
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        return invalid(QStringLiteral("Unexpected argument '%1'.")
                           .arg(parser.positionalArguments().constFirst()));
    for (const QCommandLineOption *option : {&listenOption, &dbOption, &ttlOption, &maxListOption}) {
        if (parser.values(*option).size() > 1)
            return invalid(QStringLiteral("Each option may be given once."));
    }

    if (!parseListen(parser.value(listenOption), &options.address, &options.port))
        return invalid(QStringLiteral("--listen wants HOST:PORT, such as 127.0.0.1:7150, not '%1'.")
                           .arg(parser.value(listenOption)));
    options.database = parser.value(dbOption);
    if (options.database.isEmpty())
        return invalid(QStringLiteral("--db wants a file name or a postgresql:// address."));
    if (DirectoryStore::isPostgresAddress(options.database)) {
        const QString problem = PostgresDirectoryStore::problemWith(QUrl(options.database));
        if (!problem.isEmpty())
            return invalid(QStringLiteral("--db wants postgresql://user@host:port/dbname: %1.").arg(problem));
    }
    bool ok = false;
    // Up to ten years; beyond that the time-to-live means nothing.
    const qint64 ttl = parser.value(ttlOption).toLongLong(&ok);
    if (!ok || ttl < 1 || ttl > 315360000)
        return invalid(QStringLiteral("--ttl wants a number of seconds from 1 to 315360000, not '%1'.")
                           .arg(parser.value(ttlOption)));
    options.timeToLiveSeconds = ttl;
    // A million lines is some 12 MB an answer: more is no directory a copy can use.
    const int maxListed = parser.value(maxListOption).toInt(&ok);
    if (!ok || maxListed < 1 || maxListed > 1000000)
        return invalid(QStringLiteral("--max-list wants a number from 1 to 1000000, not '%1'.")
                           .arg(parser.value(maxListOption)));
    options.maxListed = maxListed;
    for (const QString &text : parser.values(proxyOption)) {
        const QHostAddress proxy(text);
        if (proxy.isNull() || !proxy.scopeId().isEmpty())
            return invalid(QStringLiteral("--trusted-proxy wants an IP address, not '%1'.").arg(text));
        options.trustedProxies.append(proxy);
    }
    return options;
}
