#pragma once

#include "testbed/TcpFlows.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <thread>

// Every frame on the loopback interface while it runs, read from a raw
// packet socket (as root) on a thread of its own, so a test can tell what
// crossed between two copies in clear. Each frame is taken once (as it
// arrives, not as it leaves) into TcpFlows. The loopback captured is that of
// the network namespace the calling thread is in when start() runs.
class LoopbackCapture
{
public:
    LoopbackCapture() = default;
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture &) = delete;
    LoopbackCapture &operator=(const LoopbackCapture &) = delete;

    // Every frame sent after it returns true is captured. False, with the
    // reason in errorString(), when the machine refuses (not root, no packet
    // sockets): the test then skips.
    bool start();
    // Takes the frames still queued, then ends the thread. A frame is
    // queued before the receiving socket has its bytes: stop once the
    // receiver has read what the test looks for.
    void stop();
    QString errorString() const { return m_error; }

    // As TcpFlows::payload() and TcpFlows::contains().
    QByteArray tcpPayload(quint16 port = 0) const;
    bool contains(const QByteArray &needle, quint16 port = 0) const;
    // The bytes of the frames captured, headers included.
    qint64 capturedBytes() const;
    // The frames the kernel could not queue for us, and those cut short by
    // our buffer: any of them means the capture may have missed something.
    quint64 drops();

private:
    void run();
    void readStatistics();

    int m_socket = -1;
    int m_wake = -1; // an eventfd that tells the thread to finish
    std::thread m_thread;
    QString m_error;

    mutable QMutex m_mutex;
    TcpFlows m_flows;
    qint64 m_bytes = 0;
    quint64 m_drops = 0;
};
