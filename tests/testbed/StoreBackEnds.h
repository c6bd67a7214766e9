#pragma once

#include "testbed/PostgresCluster.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The directory store's back-ends as the global data of a test: every test
// function runs on an SQLite file and on a PostgreSQL database of a scratch
// server, started when the first row needs it. The rows share one database,
// emptied of the store's table before each: creating a database per row
// would take most of the test's time.
class StoreBackEnds
{
public:
    ~StoreBackEnds()
    {
        if (m_admin.isEmpty())
            return;
        QSqlDatabase::database(m_admin, false).close();
        QSqlDatabase::removeDatabase(m_admin);
    }

    static void addRows()
    {
        QTest::addColumn<QString>("backEnd");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    static bool postgresMissing(const QString &backEnd)
    {
        return backEnd == QLatin1String("postgresql") && PostgresCluster::binaries().isEmpty();
    }

    // A fresh, empty store's location: a file in `dir`, or a new database.
    // Empty, with the reason in `why`, when the server would not start.
    QString freshLocation(const QString &backEnd, const QTemporaryDir &dir, QString *why)
    {
        if (backEnd == QLatin1String("sqlite"))
            return dir.filePath(QStringLiteral("dir.sqlite"));
        if (m_location.isEmpty()) {
            if (!m_cluster.start()) {
                *why = m_cluster.errorString();
                return {};
            }
            m_location = m_cluster.createDatabase();
            *why = m_cluster.errorString();
            if (m_location.isEmpty())
                return {};
            const QUrl url(m_location);
            m_admin = QStringLiteral("store-back-ends-admin");
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_admin);
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setUserName(url.userName());
            db.setDatabaseName(url.path().mid(1));
            if (!db.open()) {
                *why = db.lastError().text();
                return {};
            }
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
        }
        QSqlQuery drop(QSqlDatabase::database(m_admin, false));
        if (!drop.exec(QStringLiteral("DROP TABLE IF EXISTS checkins"))) {
            *why = drop.lastError().text();
            return {};
        }
        return m_location;
    }

    PostgresCluster &cluster() { return m_cluster; }

private:
    PostgresCluster m_cluster;
    QString m_location;
    QString m_admin;
};

// In a test's init(): skips when PostgreSQL is not installed, fails when
// its server would not start.
#define ORVANE_FRESH_STORE_LOCATION(backEnds, backEnd, dir, location)                                    \
    do {                                                                                                 \
        if (StoreBackEnds::postgresMissing(backEnd))                                                     \
            QSKIP("PostgreSQL is not installed (Debian packages postgresql, libqt6sql6-psql)");          \
        QString why_;                                                                                    \
        location = (backEnds).freshLocation(backEnd, dir, &why_);                                        \
        QVERIFY2(!location.isEmpty(), qPrintable(why_));                                                 \
    } while (false)
