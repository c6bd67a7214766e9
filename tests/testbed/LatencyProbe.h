#pragma once

#include <QObject>
#include <QThread>

#include <memory>

// How late the event loop of the thread that made the probe runs a 10 ms
// timer, and how late that of a control thread, which runs nothing else,
// runs the same timer meanwhile. The control tells what the machine itself
// holds every thread back by (a loaded test machine stops whole processes
// now and then), so that a test can tell its own thread's lateness from it.
class LatencyProbe : public QObject
{
public:
    LatencyProbe();
    ~LatencyProbe() override;

    // Forgets what was measured and measures from now on.
    void start();
    void stop();
    // The worst lateness seen since start(), in milliseconds.
    qint64 worstMs() const;
    qint64 worstControlMs() const;

private:
    class Ticker;
    std::unique_ptr<Ticker> m_here;
    std::unique_ptr<Ticker> m_control;
    QThread m_controlThread;
};
