#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <sys/resource.h>

// What the benchmarks share: their source files and the middle of their runs.

// A file of `size` random bytes, the same for the same seed.
inline bool makeFile(const QString &path, qint64 size, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator gen(seed);
    std::vector<quint32> chunk(256 * 1024);
    for (qint64 left = size; left > 0;) {
        gen.fillRange(chunk.data(), qsizetype(chunk.size()));
        const qint64 n = std::min<qint64>(left, qint64(chunk.size() * 4));
        if (f.write(reinterpret_cast<const char *>(chunk.data()), n) != n)
            return false;
        left -= n;
    }
    return true;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU time of this process (all its threads), in seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How late the event loop runs a 10 ms timer while work goes on.
class LatencyProbe : public QObject
{
public:
    LatencyProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(Interval);
        QObject::connect(&m_timer, &QTimer::timeout, this,
                         [this] { m_late.push_back(std::max<qint64>(0, m_clock.restart() - Interval)); });
    }
    void start()
    {
        m_late.clear();
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double maxMs() const { return m_late.empty() ? 0 : double(*std::max_element(m_late.begin(), m_late.end())); }
    double p99Ms() const
    {
        if (m_late.empty())
            return 0;
        std::vector<qint64> v = m_late;
        std::sort(v.begin(), v.end());
        return double(v[std::min(v.size() - 1, size_t(v.size() * 0.99))]);
    }

private:
    static constexpr int Interval = 10;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<qint64> m_late;
};
