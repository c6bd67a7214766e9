#pragma once

#include "directory/TrustedProxies.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>

#include <chrono>

class QTcpSocket;

// The listening socket handed to the HTTP server, with the limits that the
// HTTP server does not keep itself: a cap on open connections, overall and
// per client address (but for trusted proxies, which carry many clients),
// on the bytes of one request, and on how long its
// headers or the whole request may take. A request line that is not HTTP
// gets a 400 and the connection is closed.
class DirectoryListener : public QTcpServer
{
    Q_OBJECT

public:
    // A copy's request is a few hundred bytes.
    static constexpr qint64 MaxRequestBytes = 8192;
    // Well below the usual limit of 1024 open files.
    static constexpr int MaxConnections = 512;
    // A quarter of the cap: it takes several addresses to fill it.
    static constexpr int MaxConnectionsPerAddress = 128;
    // Refused connections wait a little for their answer to be read; past
    // this many at once, further ones are closed without an answer.
    static constexpr int MaxRefusing = 256;
    // For a whole request.
    static constexpr std::chrono::seconds RequestDeadline{30};
    // For the headers of a request, counted from the connection's opening or
    // its last answer; a kept-alive connection idle this long is closed.
    static constexpr std::chrono::seconds HeaderDeadline{5};

    explicit DirectoryListener(const TrustedProxies &proxies = {}, QObject *parent = nullptr);

    // Whether the connection stays open after this answer: HTTP/1.1 unless
    // the client said "close", HTTP/1.0 only when it said "keep-alive".
    bool keepsAlive(const QTcpSocket *socket, const QByteArray &connectionHeader) const;
    // Whether the connection's first request was HTTP/1.0.
    bool isHttp10(const QTcpSocket *socket) const { return m_http10.contains(socket); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGuard;

    TrustedProxies m_proxies;
    int m_openConnections = 0;
    int m_refusing = 0;
    QHash<QHostAddress, int> m_perAddress;
    QSet<const QTcpSocket *> m_http10;
};
