/*
 * Runs a callback after a quiet spell. note() stamps m_lastTicks and then raises m_busy; watch()
 * sleeps until the flag is up and the stamp is m_idle old, then lowers the flag and calls m_work.
 * watchFor() must come before any concurrent note(), as it writes m_work and m_idle without the
 * lock.
 */
#include "host/fuse/IdleWatch.h"

#include <csignal>
#include <pthread.h>

namespace brelvaro::fusehost {

void IdleWatch::watchFor(int idleMilliseconds, std::function<void()> work)
{
    m_work = std::move(work);
    m_idle = std::chrono::milliseconds(idleMilliseconds);
    m_watching = true;
}

void IdleWatch::launch()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_running || m_stopping)
        return;
    // Signals to end the session are for the serving threads, whose waits they interrupt.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    m_thread = std::thread([this] { watch(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    m_running.store(true, std::memory_order_release);
}

void IdleWatch::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        m_watching = false;
        m_changed.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void IdleWatch::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (!m_busy.load()) {
            m_changed.wait(lock);
            continue;
        }
        Clock::rep last = m_lastTicks.load();
        Clock::time_point due = Clock::time_point(Clock::duration(last)) + m_idle;
        if (Clock::now() < due) {
            // Requests noted while m_busy is up only move the stamp: with 100 ms idle, stamps at 0
            // and 60 wake this at 100, then at 160.
            m_changed.wait_until(lock, due);
            continue;
        }
        if (!m_busy.exchange(false))
            continue;
        // A request noted meanwhile, which saw the flag still set: wait for its quiet spell.
        if (m_lastTicks.load() != last) {
            m_busy = true;
            continue;
        }
        // Unlocked so that note() need not wait for the work.
        lock.unlock();
        m_work();
        lock.lock();
    }
}

} // namespace brelvaro::fusehost
