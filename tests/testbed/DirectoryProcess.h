#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// The real directory service as a child process on 127.0.0.1. It asks for
// port 0 and learns the port it took from its first line, so that no two
// runs fight over a port.
class DirectoryProcess
{
public:
    ~DirectoryProcess();

    static QString binary();
    // Starts on `host`:`port` (0: any free one) with the store in `dbPath`
    // (a file, or a PostgreSQL address), `more` added to the command line.
    bool start(const QString &dbPath, int ttlSeconds = 86400, quint16 port = 0,
               const QString &host = QStringLiteral("127.0.0.1"), const QStringList &more = {});
    void stop();
    quint16 port() const { return m_port; }
    // "http://HOST:PORT/"
    QString baseUrl() const;
    QProcess *process() const { return m_process.get(); }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_host;
};
