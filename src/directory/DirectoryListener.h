#pragma once

#include <QTcpServer>

#include <chrono>

// The listening socket handed to the HTTP server, with the limits that the
// HTTP server does not keep itself: a cap on open connections, on the bytes
// of one request, and on how long a request may take or a connection idle.
// A request line that is not HTTP gets a 400 and the connection is closed.
class DirectoryListener : public QTcpServer
{
    Q_OBJECT

public:
    // A copy's request is a few hundred bytes.
    static constexpr qint64 MaxRequestBytes = 8192;
    // Well below the usual limit of 1024 open files.
    static constexpr int MaxConnections = 512;
    // For a whole request, and for a kept-alive connection between requests.
    static constexpr std::chrono::seconds RequestDeadline{30};

    explicit DirectoryListener(QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGuard;

    int m_openConnections = 0;
};
