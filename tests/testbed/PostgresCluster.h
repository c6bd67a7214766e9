#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder, on a free loopback port, with one superuser "orvane" trusted
// without a password. The server refuses to run as root, so a test running
// as root runs it as the user "nobody". Stopped and removed at the end.
class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // The folder of initdb and pg_ctl; empty when PostgreSQL is not installed.
    static QString binaries();

    // Creates the cluster the first time; starts the server on the same port
    // and data every time.
    bool start();
    bool stop();
    QString errorString() const { return m_error; }

    // A new, empty database on the server, as a postgresql:// address.
    QString createDatabase();

private:
    bool run(const QString &program, const QStringList &arguments, bool asOwner);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    quint16 m_port = 0;
    bool m_created = false;
    bool m_running = false;
    int m_databases = 0;
    QString m_error;
};
