#pragma once

#include "app/core/ControlApi.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class Node;
class QHttpServer;
class QHttpServerRequest;
class QTcpServer;

// The local control interface of one copy: JSON over HTTP on 127.0.0.1
// only. Every request must carry the copy's token as
// "Authorization: Bearer <token>"; the token is made afresh by listen() and
// written to control.token in the profile folder, readable by the owner
// only. A request without it is answered 401 and nothing is done.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *TokenFileName = "control.token";

    // Serves `node` on 127.0.0.1:`port` (0: any free port, for tests); it
    // must not outlive the node.
    ControlServer(Node &node, quint16 port, QObject *parent = nullptr);
    ~ControlServer() override;

    // Opens the port and writes the token. Empty when serving, else what
    // went wrong (the port taken, the token file not written): nothing is
    // served then.
    QString listen();
    quint16 serverPort() const;
    QString tokenPath() const;
    // The log line that tells where the server listens and where its token is.
    QString announcement() const;

private:
    ControlReply answer(const QHttpServerRequest &request);

    Node &m_node;
    quint16 m_port;
    ControlApi m_api;
    QHttpServer *m_http;
    QTcpServer *m_listener = nullptr;
    QByteArray m_token;
};
