#pragma once

#include <QHostAddress>
#include <QObject>

class DirectoryListener;
class DirectoryService;
class QHttpServer;

// The HTTP face of the directory: every request goes to the service, and its
// reply goes back as text/plain that nobody may cache.
class DirectoryServer : public QObject
{
    Q_OBJECT

public:
    explicit DirectoryServer(DirectoryService &service, QObject *parent = nullptr);
    ~DirectoryServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 serverPort() const;
    QString errorString() const { return m_error; }

private:
    DirectoryService &m_service;
    QHttpServer *m_http;
    DirectoryListener *m_listener = nullptr;
    QString m_error;
};
