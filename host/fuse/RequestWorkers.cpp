/*
 * Runs handed-over work on a fixed set of threads that share one queue under a mutex. Once
 * stopping is set, nothing more is queued, and the threads empty the queue before they end.
 */
#include "host/fuse/RequestWorkers.h"

namespace brelvaro::fusehost {

RequestWorkers::RequestWorkers(unsigned count)
{
    for (unsigned index = 0; index < count; ++index)
        m_threads.emplace_back([this] { serve(); });
}

RequestWorkers::~RequestWorkers() { stop(); }

void RequestWorkers::hand(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_stopping) {
            m_work.push_back(std::move(work));
            m_handed.notify_one();
            return;
        }
    }
    // Reached only when stopping, with the lock already released, so the work may itself call
    // hand.
    work();
}

void RequestWorkers::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        m_handed.notify_all();
    }
    // A thread cannot join itself, and threads joined by an earlier call are skipped.
    for (std::thread& thread : m_threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
}

void RequestWorkers::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_handed.wait(lock, [this] { return m_stopping || !m_work.empty(); });
        // Empty after the wait means stopping.
        if (m_work.empty())
            return;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // Released while the work runs, so other threads can take the next piece.
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace brelvaro::fusehost
