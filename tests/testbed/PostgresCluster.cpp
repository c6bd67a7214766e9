#include "testbed/PostgresCluster.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QVersionNumber>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// The server's user owns the cluster's folder.
bool handToServerUser(const QString &folder)
{
#ifdef Q_OS_UNIX
    const passwd *nobody = ::getpwnam("nobody");
    return nobody && ::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

constexpr char Superuser[] = "orvane";

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

} // namespace

PostgresCluster::PostgresCluster()
    : m_bin(binaries())
{
}

PostgresCluster::~PostgresCluster()
{
    stop();
}

QString PostgresCluster::binaries()
{
    // The newest installed version, as Debian lays them out.
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) && QFileInfo::exists(bin + QStringLiteral("/pg_ctl"))
            && (best.isEmpty() || number > bestVersion)) {
            best = bin;
            bestVersion = number;
        }
    }
    return best;
}

bool PostgresCluster::run(const QString &program, const QStringList &arguments, bool asOwner)
{
    QString command = m_bin + u'/' + program;
    QStringList args = arguments;
    if (asOwner && runningAsRoot()) {
        const QString runuser = QStandardPaths::findExecutable(
            QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
        if (runuser.isEmpty()) {
            m_error = QStringLiteral("runuser is missing");
            return false;
        }
        args.prepend(command);
        args = QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")} + args;
        command = runuser;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir->path());
    process.start(command, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool PostgresCluster::start()
{
    if (m_running)
        return true;
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("PostgreSQL is not installed (Debian package postgresql)");
        return false;
    }
    if (!m_created) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        if (runningAsRoot() && !handToServerUser(m_dir->path())) {
            m_error = QStringLiteral("cannot hand the cluster's folder to the user nobody");
            return false;
        }
        m_port = freePort();
        // No fsync: the cluster lives as long as the test.
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-U"),
                  QLatin1String(Superuser), QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"),
                  QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")},
                 true))
            return false;
        m_created = true;
    }
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off"
                                           " -c full_page_writes=off -c synchronous_commit=off")
                                .arg(m_port)
                                .arg(m_dir->path());
    m_running = run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-l"),
                     m_dir->filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                     QStringLiteral("-w"), QStringLiteral("start")},
                    true);
    return m_running;
}

bool PostgresCluster::stop()
{
    if (!m_running)
        return true;
    m_running = !run(QStringLiteral("pg_ctl"),
                     {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                      QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                     true);
    return !m_running;
}

QString PostgresCluster::createDatabase()
{
    const QString name = QStringLiteral("directory%1").arg(++m_databases);
    if (!run(QStringLiteral("createdb"),
             {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
              QStringLiteral("-U"), QLatin1String(Superuser), name},
             false))
        return {};
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(QLatin1String(Superuser)).arg(m_port).arg(name);
}
