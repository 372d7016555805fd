#pragma once
// The kernel's requests through io_uring instead of read(2) on /dev/fuse
// (FUSE over io_uring: Linux 6.14 and later, with the fuse module's
// enable_uring). The kernel keeps one queue per possible CPU and hands a
// request to a free entry of the queue of the CPU its caller runs on. Each
// entry is a header buffer and a payload buffer, registered once
// (FUSE_IO_URING_CMD_REGISTER) and handed back with the reply
// (FUSE_IO_URING_CMD_COMMIT_AND_FETCH), which also waits for the next
// request; one round trip is then one io_uring_enter instead of a writev
// and a read.
//
// One object serves some of the queues on one ring and one thread, the
// thread that started it (the ring takes submissions from that thread
// alone); several of them, on threads of their own, serve all queues
// between them. Forgets, interrupts and every request before the queues
// are ready still come through /dev/fuse, which one of the rings polls,
// and the idle work of the channel runs once a ring has been quiet for its
// time. Replies find their entry through the thread that serves the
// request (replySink()). The kernel's
// structures of the interface are laid out here (UringQueues.cpp), since
// the system's headers predate them. Lives while the session is served;
// the session and the channel outlive it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <liburing.h>

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include "host/fuse/KernelChannel.h"

namespace brelvaro::fusehost {

class UringQueues {
public:
    // payloadBytes: the largest request or reply argument the kernel may
    // send (at least max_write and the largest read).
    UringQueues(fuse_session* session, KernelChannel& channel, std::size_t payloadBytes);
    ~UringQueues();
    UringQueues(const UringQueues&) = delete;
    UringQueues& operator=(const UringQueues&) = delete;

    // Sets up the ring and registers entriesPerQueue entries on each of
    // the queues, polling /dev/fuse too when takesDevice; false when the
    // system refuses (this thread then goes on through /dev/fuse).
    bool start(const std::vector<std::uint16_t>& queues, unsigned entriesPerQueue, bool takesDevice);
    // Serves until the session ends; 0, or a negative error number.
    int serve();
    // The queues the kernel keeps: one per possible CPU.
    static unsigned kernelQueueCount();
    // For the channel's sendRepliesTo(), while any queues serve: a reply goes
    // to the entry of its request among the queues of the calling thread.
    static std::function<bool(const iovec* pieces, int count)> replySink();

private:
    struct Entry {
        std::uint16_t queue = 0;
        std::uint64_t commitID = 0;
        std::uint64_t unique = 0;   // of the request it holds; 0 while the kernel has it
        std::uint8_t* header = nullptr;
        std::uint8_t* payload = nullptr;
        iovec pieces[2]{};
    };

    io_uring_sqe* nextSubmission();
    void queueRegister(Entry& entry);
    void queueCommit(Entry& entry, std::int32_t error, std::size_t payloadBytes);
    void queueDevicePoll();
    // A request arrived in entry: hands it to the session.
    void serveEntry(Entry& entry);
    // A request waits on /dev/fuse: reads and serves it.
    void serveDevice();
    // A reply of the session: copied into its entry and committed; false
    // when no entry holds that request (a notice, or a request from /dev/fuse).
    bool takeReply(const iovec* pieces, int count);

    fuse_session* m_session;
    KernelChannel& m_channel;
    int m_device;
    std::size_t m_payloadBytes;
    std::size_t m_entryBytes = 0;
    io_uring m_ring{};
    bool m_ringReady = false;
    std::vector<std::unique_ptr<Entry>> m_entries;
    Entry* m_serving = nullptr;
    fuse_buf m_deviceBuffer{};
};

} // namespace brelvaro::fusehost
