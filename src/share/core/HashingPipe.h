#pragma once

#include "share/core/FileDigest.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Hashes blocks on a thread of its own while the caller goes on with the
// next one: a check that takes a core's spare time instead of the
// transfer's. The caller fills a buffer it took, hands it back with push,
// and takes the next; the buffers are few, so a hash that falls behind
// holds the caller back rather than memory growing.
class HashingPipe
{
public:
    // `state` is hashed into from the pipe's thread: it is not touched
    // elsewhere until finish() has returned.
    HashingPipe(Sha256 &state, qsizetype blockSize, int depth = 4);
    ~HashingPipe();

    HashingPipe(const HashingPipe &) = delete;
    HashingPipe &operator=(const HashingPipe &) = delete;

    char *take();
    void push(char *buffer, qsizetype length);
    // Waits until every block pushed so far is in the state.
    void finish();

private:
    void run();

    Sha256 &m_state;
    std::vector<std::unique_ptr<char[]>> m_storage;
    std::deque<char *> m_free;
    std::deque<std::pair<char *, qsizetype>> m_queue;
    bool m_closing = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};
