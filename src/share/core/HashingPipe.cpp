#include "share/core/HashingPipe.h"

HashingPipe::HashingPipe(Sha256 &state, qsizetype blockSize, int depth)
    : m_state(state)
{
    for (int i = 0; i < depth; ++i) {
        m_storage.emplace_back(new char[size_t(blockSize)]);
        m_free.push_back(m_storage.back().get());
    }
    m_thread = std::thread([this] { run(); });
}

HashingPipe::~HashingPipe()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

char *HashingPipe::take()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    char *buffer = m_free.front();
    m_free.pop_front();
    return buffer;
}

void HashingPipe::push(char *buffer, qsizetype length)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.emplace_back(buffer, length);
    }
    m_changed.notify_all();
}

void HashingPipe::finish()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty(); });
}

void HashingPipe::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Whatever was pushed is hashed before the pipe closes.
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
        if (m_queue.empty())
            return;
        // The block stays in the queue while it is hashed: finish() waits for it.
        const auto [buffer, length] = m_queue.front();
        lock.unlock();
        m_state.add(buffer, length);
        lock.lock();
        m_queue.pop_front();
        m_free.push_back(buffer);
        m_changed.notify_all();
    }
}
