#include "share/core/ShareWorkQueue.h"

#include "share/core/FreedMemory.h"

#include <algorithm>

ShareWorkQueue::ShareWorkQueue(QObject *parent, int threads, int maxWaiting)
    : QObject(parent)
    , m_maxWaiting(maxWaiting)
{
    m_pool.setMaxThreadCount(std::max(1, threads));
    // Idle workers end, so a quiet copy holds no threads for this.
    m_pool.setExpiryTimeout(30000);
}

ShareWorkQueue::~ShareWorkQueue()
{
    for (std::stop_source &stop : m_running)
        stop.request_stop();
    // Results posted meanwhile die with this object, unread.
    m_pool.waitForDone();
}

quint64 ShareWorkQueue::submit(const QString &key, Work work)
{
    if (m_waitingCount >= m_maxWaiting)
        return 0;
    const quint64 id = m_nextId++;
    std::deque<Job> &jobs = m_waiting[key];
    if (jobs.empty())
        m_turns.push_back(key);
    jobs.push_back(Job{id, std::move(work)});
    m_keyOfWaiting.insert(id, key);
    ++m_waitingCount;
    startNext();
    return id;
}

void ShareWorkQueue::cancel(quint64 job)
{
    if (auto running = m_running.find(job); running != m_running.end()) {
        running->request_stop();
        m_running.erase(running); // its thread stays busy until the work returns
        return;
    }
    const QString key = m_keyOfWaiting.take(job);
    auto jobs = m_waiting.find(key);
    if (jobs == m_waiting.end())
        return;
    std::erase_if(*jobs, [job](const Job &j) { return j.id == job; });
    --m_waitingCount;
    if (jobs->empty()) {
        m_waiting.erase(jobs);
        std::erase(m_turns, key);
    }
}

void ShareWorkQueue::startNext()
{
    while (m_busyThreads < m_pool.maxThreadCount() && !m_turns.empty()) {
        const QString key = m_turns.front();
        m_turns.pop_front();
        std::deque<Job> &jobs = m_waiting[key];
        Job job = std::move(jobs.front());
        jobs.pop_front();
        if (jobs.empty())
            m_waiting.remove(key);
        else
            m_turns.push_back(key); // the key's next job waits for its next turn
        m_keyOfWaiting.remove(job.id);
        --m_waitingCount;

        std::stop_source stop;
        m_running.insert(job.id, stop);
        ++m_busyThreads;
        m_pool.start([this, id = job.id, work = std::move(job.work), token = stop.get_token()] {
            QByteArray result;
            if (!token.stop_requested())
                result = work(token);
            QMetaObject::invokeMethod(this, [this, id, result = std::move(result)] { finish(id, result); },
                                      Qt::QueuedConnection);
        });
    }
}

void ShareWorkQueue::finish(quint64 job, const QByteArray &result)
{
    --m_busyThreads;
    const bool wanted = m_running.remove(job);
    startNext();
    if (m_busyThreads == 0)
        ReturnFreedMemory(); // what the workers freed, once they all rest
    if (wanted)
        Q_EMIT jobFinished(job, result);
}
