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
    static constexpr int MaxConnections = 512;

    explicit DirectoryListener(QObject *parent = nullptr);

    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }
    int openConnections() const { return m_openConnections; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGuard;

    std::chrono::milliseconds m_idleTimeout{30000};
    int m_openConnections = 0;
};
