#include "testbed/LatencyProbe.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>

class LatencyProbe::Ticker : public QObject
{
public:
    static constexpr int Interval = 10;

    Ticker()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(Interval);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 late = m_clock.restart() - Interval;
            m_worst.store(std::max(m_worst.load(), late));
        });
    }
    void start()
    {
        m_worst.store(0);
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 worst() const { return m_worst.load(); }

private:
    QTimer m_timer{this};
    QElapsedTimer m_clock;
    std::atomic<qint64> m_worst{0};
};

LatencyProbe::LatencyProbe()
    : m_here(std::make_unique<Ticker>())
    , m_control(std::make_unique<Ticker>())
{
    m_control->moveToThread(&m_controlThread);
    m_controlThread.start();
}

LatencyProbe::~LatencyProbe()
{
    stop();
    QMetaObject::invokeMethod(m_control.get(), [this] { m_control->moveToThread(thread()); },
                              Qt::BlockingQueuedConnection);
    m_controlThread.quit();
    m_controlThread.wait();
}

void LatencyProbe::start()
{
    QMetaObject::invokeMethod(m_control.get(), [this] { m_control->start(); }, Qt::BlockingQueuedConnection);
    m_here->start();
}

void LatencyProbe::stop()
{
    m_here->stop();
    QMetaObject::invokeMethod(m_control.get(), [this] { m_control->stop(); }, Qt::BlockingQueuedConnection);
}

qint64 LatencyProbe::worstMs() const
{
    return m_here->worst();
}

qint64 LatencyProbe::worstControlMs() const
{
    return m_control->worst();
}
