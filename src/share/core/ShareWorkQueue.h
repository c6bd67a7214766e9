#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <stop_token>

// Work that grows with a peer's request (reading and sorting a folder for its
// listing, walking the share for a search) runs here, on a few worker threads,
// so that the window's thread only moves bytes and updates models. Waiting
// jobs are taken in turn by key (the asking peer's address): one peer's many
// requests do not starve another peer's single one. Results come back on the
// queue's thread as the queued signal jobFinished.
class ShareWorkQueue : public QObject
{
    Q_OBJECT
public:
    // Runs on a worker thread: it touches no object of the window's thread,
    // and returns early once `stop` is requested (its result is dropped then).
    using Work = std::function<QByteArray(std::stop_token stop)>;

    static constexpr int DefaultThreads = 2;
    static constexpr int DefaultMaxWaiting = 256;

    explicit ShareWorkQueue(QObject *parent = nullptr, int threads = DefaultThreads,
                            int maxWaiting = DefaultMaxWaiting);
    ~ShareWorkQueue() override;

    // Queues `work` for the peer `key`. Returns the job's number, or 0 when
    // the queue already holds its maximum of waiting jobs (nothing is queued).
    quint64 submit(const QString &key, Work work);
    // A waiting job is never started; a running one is asked to stop, and its
    // result is dropped. Unknown or finished jobs are ignored.
    void cancel(quint64 job);

    int threads() const { return m_pool.maxThreadCount(); }
    int waiting() const { return m_waitingCount; }
    int running() const { return int(m_running.size()); }

Q_SIGNALS:
    // Not emitted for cancelled jobs.
    void jobFinished(quint64 job, const QByteArray &result);

private:
    struct Job {
        quint64 id;
        Work work;
    };
    void startNext();
    void finish(quint64 job, const QByteArray &result);

    QThreadPool m_pool;
    int m_maxWaiting;
    quint64 m_nextId = 1;
    int m_busyThreads = 0;
    int m_waitingCount = 0;
    std::deque<QString> m_turns; // keys with waiting jobs, in the order they get a thread
    QHash<QString, std::deque<Job>> m_waiting;
    QHash<quint64, QString> m_keyOfWaiting;
    QHash<quint64, std::stop_source> m_running;
};
