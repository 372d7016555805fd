#pragma once
// Runs idle work once the kernel has sent nothing for a while after a
// request, on a thread of its own that watches the time of the last request
// and reply the serving threads note. Waiting in poll() before each read
// instead would wake every thread waiting on /dev/fuse for every request,
// where a read wakes only the one that takes it. The thread starts with the
// first noted request (so after the host has forked into the background)
// and ends with stop(), before what the work touches goes away.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace brelvaro::fusehost {

class IdleWatch {
public:
    IdleWatch() = default;
    ~IdleWatch() { stop(); }
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    // Calls work once idleMilliseconds have passed after a noted request or
    // reply with none after it, on the watching thread (every signal
    // blocked there). Once per quiet spell: the next noted request starts
    // the watch again.
    void watchFor(int idleMilliseconds, std::function<void()> work);
    // From any serving thread, for every request read and reply written.
    void note()
    {
        if (!m_watching.load(std::memory_order_relaxed))
            return;
        if (!m_running.load(std::memory_order_acquire))
            launch();
        // The time first, then the flag: the watch reads them the other way round.
        m_lastTicks.store(Clock::now().time_since_epoch().count());
        if (!m_busy.load() && !m_busy.exchange(true)) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_changed.notify_one();
        }
    }
    // Ends the watch for good, waiting for work under way.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    void launch();
    void watch();

    std::function<void()> m_work;
    Clock::duration m_idle{};
    std::atomic<bool> m_watching{ false };
    std::atomic<bool> m_running{ false };
    std::atomic<Clock::rep> m_lastTicks{ 0 };
    std::atomic<bool> m_busy{ false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace brelvaro::fusehost
