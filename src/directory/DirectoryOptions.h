#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// The command line of orvane-directory.
struct DirectoryOptions
{
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 7150;
    // An SQLite file, or a PostgreSQL server as "postgresql://user@host:port/dbname".
    QString database = QStringLiteral("orvane-directory.sqlite");
    qint64 timeToLiveSeconds = 86400;
    int maxListed = 1000;
    // Connections from these take the caller from X-Forwarded-For.
    QList<QHostAddress> trustedProxies;

    enum class Outcome { Run, ShowHelp, ShowVersion, Invalid };
    Outcome outcome = Outcome::Run;
    QString text; // the help, the version or what is wrong

    // arguments[0] is the program name.
    static DirectoryOptions parse(const QStringList &arguments);
};
