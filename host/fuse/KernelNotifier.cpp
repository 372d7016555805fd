#include "KernelNotifier.h"

#include <chrono>

namespace {
constexpr std::chrono::milliseconds longestWait{ 200 };
} // namespace

KernelNotifier::~KernelNotifier() { stop(); }

void KernelNotifier::attach(fuse_session* session)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_session = session;
}

std::uint64_t KernelNotifier::enqueue(Notice notice)
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_queue.push_back(std::move(notice));
    m_changed.notify_all();
    return ++m_queued;
}

void KernelNotifier::invalidate(std::uint64_t node)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_session || m_stopping)
        return;
    std::uint64_t ticket = enqueue({ node, {} });
    m_changed.wait_for(lock, longestWait, [&] { return m_sent >= ticket; });
}

void KernelNotifier::forgetName(std::uint64_t directory, const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_session && !m_stopping)
        enqueue({ directory, name });
}

void KernelNotifier::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void KernelNotifier::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        Notice notice = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        // What the kernel has let go of already it answers with ENOENT: nothing to drop.
        if (notice.name.empty())
            fuse_lowlevel_notify_inval_inode(m_session, notice.node, 0, 0);
        else
            fuse_lowlevel_notify_inval_entry(m_session, notice.node, notice.name.data(), notice.name.size());
        lock.lock();
        ++m_sent;
        m_changed.notify_all();
    }
}
