/*
 * Queues notices for the kernel and sends them in order from one thread, which the first notice
 * starts. The queue, the counters and m_stopping are guarded by m_mutex, which is released while a
 * notice is being sent. m_queued and m_sent work as tickets: a notice is done once m_sent has
 * reached its number. Both new work and finished work are signalled through m_changed, hence
 * notify_all throughout.
 */
#include "host/fuse/KernelNotifier.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <linux/fuse.h>
#include <sys/uio.h>

namespace brelvaro::fusehost {

namespace {
constexpr std::chrono::milliseconds longestWait{ 200 };
// The notice and its argument, which Debian 12's headers predate:
// fuse_notify_prune_out is count (u32), padding (u32), spare (u64), then
// count node ids.
constexpr std::int32_t notifyPrune = 9;
constexpr std::size_t pruneHeaderBytes = 16;
// The kernel takes the nodes of one notice in batches of this many.
constexpr std::size_t nodesPerNotice = 512;
} // namespace

// A std::thread destroyed while still joinable would terminate the process.
KernelNotifier::~KernelNotifier() { stop(); }

void KernelNotifier::attach(fuse_session* session)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_session = session;
}

std::uint64_t KernelNotifier::enqueue(Notice notice)
{
    // The new thread blocks on m_mutex in run() until the caller releases it or waits, so it finds
    // the notice queued.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_queue.push_back(std::move(notice));
    m_changed.notify_all();
    // With three notices queued so far the new ticket is 4, reached when m_sent is 4.
    return ++m_queued;
}

void KernelNotifier::invalidate(std::uint64_t node)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // After stop() has joined the thread, enqueue() would start another that nobody ends.
    if (!m_session || m_stopping)
        return;
    std::uint64_t ticket = enqueue({ node, {} });
    // Waiting releases the mutex, which run() needs. On a timeout the notice stays queued and
    // still goes out.
    m_changed.wait_for(lock, longestWait, [&] { return m_sent >= ticket; });
}

void KernelNotifier::forgetName(std::uint64_t directory, const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_session && !m_stopping)
        enqueue({ directory, name });
}

void KernelNotifier::letGo(std::vector<std::uint64_t> nodes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // An empty list must not be queued: run() would take it for an invalidation of node 0.
    if (m_session && !m_stopping && !nodes.empty())
        enqueue({ 0, {}, std::move(nodes) });
}

void KernelNotifier::sendLetGo(const std::vector<std::uint64_t>& nodes)
{
    // 1200 nodes go out as 512, 512 and 176.
    for (std::size_t first = 0; first < nodes.size(); first += nodesPerNotice) {
        const std::size_t count = std::min(nodesPerNotice, nodes.size() - first);
        std::uint8_t argument[pruneHeaderBytes]{};
        const std::uint32_t count32 = std::uint32_t(count);
        std::memcpy(argument, &count32, sizeof count32);
        // unique stays 0, which tells the kernel that this is a notice and that error holds its
        // code.
        fuse_out_header header{};
        header.len = std::uint32_t(sizeof header + sizeof argument + count * sizeof(std::uint64_t));
        header.error = notifyPrune;
        iovec pieces[3] = { { &header, sizeof header },
                            { argument, sizeof argument },
                            { const_cast<std::uint64_t*>(nodes.data() + first), count * sizeof(std::uint64_t) } };
        if (::writev(fuse_session_fd(m_session), pieces, 3) < 0)
            return;
    }
}

void KernelNotifier::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    // Joined without the mutex, since run() must take it to finish. A second call finds nothing to
    // join.
    if (m_thread.joinable())
        m_thread.join();
}

void KernelNotifier::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        // Checks the queue, not m_stopping, so everything queued before stop() is still sent.
        if (m_queue.empty())
            return;
        Notice notice = std::move(m_queue.front());
        m_queue.pop_front();
        // The kernel may hold the notice up until a request is served, and serving it may need
        // this mutex.
        lock.unlock();
        // What the kernel has let go of already it answers with ENOENT: nothing to drop.
        if (!notice.letGo.empty())
            sendLetGo(notice.letGo);
        else if (notice.name.empty())
            fuse_lowlevel_notify_inval_inode(m_session, notice.node, 0, 0);
        else
            fuse_lowlevel_notify_inval_entry(m_session, notice.node, notice.name.data(), notice.name.size());
        lock.lock();
        // Counts refused notices too; otherwise their callers would sit out the whole wait.
        ++m_sent;
        m_changed.notify_all();
    }
}

} // namespace brelvaro::fusehost
