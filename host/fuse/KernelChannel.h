#pragma once
// The host's end of /dev/fuse: plain reads and writes, except that the reply
// to the kernel's INIT also takes over clearing set-id bits and file
// capabilities on write, truncate and chown (FUSE_HANDLE_KILLPRIV_V2), which
// libfuse 3.14 cannot ask for. The volume keeps neither set-id bits nor
// security attributes, so there is never anything to clear; without the flag
// the kernel asks for security.capability before every single write.
// The channel also answers the kernel's syncfs request (FUSE_SYNCFS), which
// libfuse 3.14 would refuse with ENOSYS, after which the kernel never asks
// again. When asked to, the INIT reply also accepts the kernel's offer of
// io_uring queues (FUSE_OVER_IO_URING), which libfuse 3.14 does not know
// either; replies to requests that came through a queue then go to the
// queue's entry instead of /dev/fuse (see UringQueues). Several threads may
// read and write through one channel once the INIT reply has gone out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <sys/uio.h>

#include "host/fuse/IdleWatch.h"

struct fuse_session;

namespace brelvaro::fusehost {

class KernelChannel {
public:
    ssize_t read(int fd, void* buffer, std::size_t length);
    ssize_t writev(int fd, iovec* pieces, int count);

    // Whether the INIT reply went out with the flag (the kernel must offer it).
    bool tookOverPrivilegeClearing() const { return m_tookOver; }
    // Accept io_uring queues in the INIT reply when the kernel offers them.
    void acceptIoUring(bool accept) { m_acceptIoUring = accept; }
    // Whether the INIT reply accepted them (the kernel offered them).
    bool acceptedIoUring() const { return m_acceptedIoUring; }
    // Replies go to sink first; when it takes one (returns true) it does not
    // reach the descriptor. Null: every reply goes to the descriptor.
    void sendRepliesTo(std::function<bool(const iovec* pieces, int count)> sink) { m_replySink = std::move(sink); }
    // The answer to a syncfs when the channel answers it: the error number, else none.
    std::optional<int> answerSyncfs() const
    {
        if (!m_syncfs)
            return std::nullopt;
        return m_syncfs();
    }
    // Answers FUSE_SYNCFS with the error number handler returns (0 for
    // success); read() then goes on to the next request. Without a handler
    // the request is handed on like any other.
    void answerSyncfsWith(std::function<int()> handler) { m_syncfs = std::move(handler); }
    // Calls whenIdle once the kernel has sent nothing for idleMilliseconds
    // after a request or reply through the channel, on a thread of the
    // channel's own (IdleWatch); read() only waits for the next request.
    void callWhenIdle(int idleMilliseconds, std::function<void()> whenIdle)
    {
        m_idleWatch.watchFor(idleMilliseconds, std::move(whenIdle));
    }
    // Ends that watch, waiting for idle work under way: before the volume goes.
    void stopWatchingIdle() { m_idleWatch.stop(); }

private:
    // Answers the request in buffer when it is a syncfs; true when it was.
    bool answeredSyncfs(int fd, const void* buffer, ssize_t got);

    std::function<int()> m_syncfs;
    std::uint64_t m_initUnique = 0;
    bool m_initPending = false;
    bool m_offered = false;
    bool m_tookOver = false;
    bool m_acceptIoUring = false;
    bool m_offeredIoUring = false;
    bool m_acceptedIoUring = false;
    std::function<bool(const iovec*, int)> m_replySink;
    IdleWatch m_idleWatch;
};

// Routes the session's traffic through the channel; `channelOf` finds it from
// the session's user data. Call after fuse_session_mount, before the loop.
bool routeThrough(fuse_session* session, KernelChannel& (*channelOf)(void* userData));

} // namespace brelvaro::fusehost
