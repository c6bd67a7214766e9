#include "testbed/DirectoryProcess.h"

#include <QDeadlineTimer>
#include <QtDebug>

DirectoryProcess::~DirectoryProcess()
{
    stop();
}

QString DirectoryProcess::binary()
{
#ifdef ORVANE_DIRECTORY_BINARY
    return QStringLiteral(ORVANE_DIRECTORY_BINARY);
#else
    return {};
#endif
}

bool DirectoryProcess::start(const QString &dbPath, int ttlSeconds, quint16 port, const QString &host,
                             const QStringList &more)
{
    stop();
    m_host = host;
    m_process = std::make_unique<QProcess>();
    m_process->start(binary(), QStringList{QStringLiteral("--listen"), QStringLiteral("%1:%2").arg(host).arg(port),
                                           QStringLiteral("--db"), dbPath, QStringLiteral("--ttl"),
                                           QString::number(ttlSeconds)}
                                   + more);
    if (!m_process->waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(10000);
    while (!m_process->canReadLine()) {
        if (m_process->state() != QProcess::Running || deadline.hasExpired()
            || !m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            qWarning() << "directory did not start:" << m_process->readAllStandardError();
            return false;
        }
    }
    const QByteArray line = m_process->readLine().trimmed();
    m_port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return line.startsWith("orvane-directory listening on " + host.toLatin1() + ':') && m_port != 0;
}

void DirectoryProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000))
            m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
}

QString DirectoryProcess::baseUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(m_host).arg(m_port);
}
