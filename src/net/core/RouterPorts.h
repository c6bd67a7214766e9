#pragma once

#include "net/core/RouterClient.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class CopyContext;
class HttpGet;
class QThread;
class QTimer;

// A private copy's ports opened on its home router, so that it can be a
// public copy: at Start it asks the router (off the window's thread, for
// `Timings::routerWait` at most) for every public port, external number =
// internal number; when all are mapped and the router's own address is
// public, it asks the directory to connect back through them
// ("orvprobe"). Only then does it say the copy is reachable at the router's
// address. Any other outcome releases what was mapped and names the
// reason, in one log line. The lease is renewed while the copy runs and the
// mappings are removed at the end.
class RouterPorts : public QObject
{
    Q_OBJECT
public:
    // What Start ended with, for the log and the control interface.
    struct Outcome {
        // "off", "asking", "reachable", "unreachable", "no-router",
        // "refused", "not-public", "failed"
        QString result = QStringLiteral("off");
        QString line; // the log line, empty before an outcome
        QString protocol;
        QString externalAddress;
        QList<quint16> ports;
    };

    // How long the router keeps a mapping without a renewal, in seconds.
    static constexpr int LeaseSeconds = 3600;

    explicit RouterPorts(const CopyContext &copy, QObject *parent = nullptr);
    ~RouterPorts() override;

    // A Start on this address asks the router: the setting is on and the
    // address is private (not loopback: nothing stands in front of that).
    bool wanted() const;
    // Asks for `ports` on behalf of `localAddress` (the address the router
    // forwards to; empty: the one it sees). `settled` follows, always.
    void ask(const QList<quint16> &ports, const QString &localAddress);
    // Removes the mappings, waiting a short while for the router at most.
    void release();

    const Outcome &outcome() const { return m_outcome; }

    // The reason for a router address that peers cannot reach; empty when
    // it is public.
    static QString notPublicReason(const QString &address);

Q_SIGNALS:
    // The router's answer is in: `reachableAt` is the address peers reach
    // this copy at through it, empty when the copy stays private.
    void settled(const QString &reachableAt);

private:
    void answered(int attempt, const RouterClient::Answer &answer);
    void settle(const QString &result, const QString &line, bool reachable);
    bool checkedFromOutside();
    void renew();
    QString portsText() const;

    const CopyContext &m_copy;
    std::unique_ptr<RouterClient> m_client; // used on m_thread only
    QThread *m_thread;
    QObject *m_worker;                      // lives on m_thread
    QTimer *m_wait;
    QTimer *m_renew;
    HttpGet *m_probe;
    int m_attempt = 0;
    bool m_waiting = false;
    Outcome m_outcome;
};
