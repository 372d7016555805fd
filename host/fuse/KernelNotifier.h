#pragma once
// Tells the kernel that what it keeps of a node, its attributes and its
// pages, is out of date. Taking such a notice, the kernel may wait for
// requests this host has yet to serve (a page being read in, an inode being
// freed), so the notices go out from a thread of their own. The caller waits
// for its notice a short while: long enough, in every ordinary case, for it
// to be in before the caller replies, never so long that the host could wait
// on itself. Lives as long as the session it is attached to.
#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brelvaro::fusehost {

class KernelNotifier {
public:
    KernelNotifier() = default;
    ~KernelNotifier();
    KernelNotifier(const KernelNotifier&) = delete;
    KernelNotifier& operator=(const KernelNotifier&) = delete;

    // Before the session runs.
    void attach(fuse_session* session);
    // Drops what the kernel caches of node; returns once the kernel took the
    // notice, or after a short wait.
    void invalidate(std::uint64_t node);
    // Drops the kernel's entry for name in directory, without waiting: the
    // kernel takes this notice only with the directory unlocked, and a
    // request being served may hold that lock until its reply.
    void forgetName(std::uint64_t directory, const std::string& name);
    // Asks the kernel to let go of the nodes nobody uses (FUSE_NOTIFY_PRUNE,
    // Linux 6.18 and later): it then forgets them. Without waiting; a kernel
    // that does not know the notice refuses it, and nothing changes.
    void letGo(std::vector<std::uint64_t> nodes);
    // Sends what is queued and ends the thread; before the session goes.
    void stop();

private:
    struct Notice {
        std::uint64_t node;
        std::string name;   // a directory's entry; empty: the node itself
        std::vector<std::uint64_t> letGo;   // when not empty: nodes to let go of instead
    };
    void sendLetGo(const std::vector<std::uint64_t>& nodes);
    // Under the lock.
    std::uint64_t enqueue(Notice notice);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Notice> m_queue;
    std::uint64_t m_queued = 0;
    std::uint64_t m_sent = 0;
    bool m_stopping = false;
    fuse_session* m_session = nullptr;
    std::thread m_thread;
};

} // namespace brelvaro::fusehost
