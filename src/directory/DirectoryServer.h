#pragma once

#include "directory/TrustedProxies.h"

#include <QHostAddress>
#include <QObject>

class DirectoryListener;
class DirectoryService;
class QHttpServer;
class QHttpServerResponder;
struct DirectoryReply;

// The HTTP face of the directory: every request goes to the service with
// its caller (the connection's address, or the one a trusted proxy
// forwarded), and its reply goes back as text/plain that nobody may cache.
class DirectoryServer : public QObject
{
    Q_OBJECT

public:
    explicit DirectoryServer(DirectoryService &service, const TrustedProxies &proxies = {},
                             QObject *parent = nullptr);
    ~DirectoryServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const;
    QString errorString() const { return m_error; }

    // How long a probe waits for the caller's port to answer.
    static constexpr int ProbeWaitMs = 4000;

private:
    void respond(QHttpServerResponder &responder, const QByteArray &connection, const DirectoryReply &reply);
    void probe(QHttpServerResponder &&responder, const QByteArray &connection, const QHostAddress &caller,
               quint16 port);

    DirectoryService &m_service;
    TrustedProxies m_proxies;
    QHttpServer *m_http;
    DirectoryListener *m_listener = nullptr;
    QString m_error;
};
