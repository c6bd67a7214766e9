#pragma once

#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>

#include <optional>

#include <chrono>

class QTcpSocket;

// The listening socket of the control interface, with the limits that the
// HTTP server does not keep itself: it gathers a request's body whole before
// anyone looks at the token, so a stranger on the machine could otherwise
// make it hold any amount, on any number of connections, for any time. The
// deadlines are the directory's (its ConnectionGuard): a request's headers
// within HeaderDeadline of the connection's opening or its last answer (so
// an idle kept-alive connection goes too), the whole request within
// RequestDeadline. With a TLS configuration every connection is HTTPS, its
// handshake within the headers' deadline. An event stream, once answered,
// is held open without deadlines, and still counts among the connections.
class ControlListener : public QTcpServer
{
    Q_OBJECT
public:
    // A command is a few hundred bytes.
    static constexpr qint64 MaxRequestBytes = 64 * 1024;
    static constexpr int MaxConnections = 32;
    static constexpr std::chrono::seconds HeaderDeadline{5};
    static constexpr std::chrono::seconds RequestDeadline{30};

    explicit ControlListener(QObject *parent = nullptr);
    // Every connection over TLS with `tls` (this copy's certificate and key).
    ControlListener(const QSslConfiguration &tls, QObject *parent);

    bool isSecure() const { return m_tls.has_value(); }
    // The connection stays open past its deadlines: a stream of events goes
    // out on it for as long as the page is open.
    static void holdOpen(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Room for a newcomer: the oldest connection that is between requests
    // goes, so that connections left open cannot lock the owner out.
    bool makeRoom();

    struct Open
    {
        QPointer<QTcpSocket> socket;
        // Bytes taken in since the last answer went out.
        std::shared_ptr<qint64> pending;
    };
    QList<Open> m_open; // the oldest first
    std::optional<QSslConfiguration> m_tls;
};
