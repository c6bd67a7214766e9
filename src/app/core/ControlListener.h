#pragma once

#include <QTcpServer>

// The listening socket of the control interface, with the limits that the
// HTTP server does not keep itself: it gathers a request's body whole before
// anyone looks at the token, so a stranger on the machine could otherwise
// make it hold any amount, on any number of connections.
class ControlListener : public QTcpServer
{
    Q_OBJECT
public:
    // A command is a few hundred bytes.
    static constexpr qint64 MaxRequestBytes = 64 * 1024;
    static constexpr int MaxConnections = 32;

    explicit ControlListener(QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int m_open = 0;
};
