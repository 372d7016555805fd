#pragma once
// The host's end of /dev/fuse: plain reads and writes, except that the reply
// to the kernel's INIT also takes over clearing set-id bits and file
// capabilities on write, truncate and chown (FUSE_HANDLE_KILLPRIV_V2), which
// libfuse 3.14 cannot ask for. The volume keeps neither set-id bits nor
// security attributes, so there is never anything to clear; without the flag
// the kernel asks for security.capability before every single write.
// The channel also answers the kernel's syncfs request (FUSE_SYNCFS), which
// libfuse 3.14 would refuse with ENOSYS, after which the kernel never asks
// again.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <sys/uio.h>

struct fuse_session;

class KernelChannel {
public:
    ssize_t read(int fd, void* buffer, std::size_t length);
    ssize_t writev(int fd, iovec* pieces, int count);

    // Whether the INIT reply went out with the flag (the kernel must offer it).
    bool tookOverPrivilegeClearing() const { return m_tookOver; }
    // Answers FUSE_SYNCFS with the error number handler returns (0 for
    // success); read() then goes on to the next request. Without a handler
    // the request is handed on like any other.
    void answerSyncfsWith(std::function<int()> handler) { m_syncfs = std::move(handler); }
    // Calls whenIdle once the kernel has sent nothing for idleMilliseconds
    // after a request; then read() waits for the next request as before.
    void callWhenIdle(int idleMilliseconds, std::function<void()> whenIdle)
    {
        m_idleMilliseconds = idleMilliseconds;
        m_whenIdle = std::move(whenIdle);
    }

private:
    // Answers the request in buffer when it is a syncfs; true when it was.
    bool answeredSyncfs(int fd, const void* buffer, ssize_t got);

    // Waits until fd has a request, calling m_whenIdle on the way when due;
    // false (errno set) when the wait failed.
    bool awaitRequest(int fd);

    std::function<int()> m_syncfs;
    std::function<void()> m_whenIdle;
    int m_idleMilliseconds = 0;
    bool m_busySinceIdle = false;
    std::uint64_t m_initUnique = 0;
    bool m_initPending = false;
    bool m_offered = false;
    bool m_tookOver = false;
};

// Routes the session's traffic through the channel; `channelOf` finds it from
// the session's user data. Call after fuse_session_mount, before the loop.
bool routeThrough(fuse_session* session, KernelChannel& (*channelOf)(void* userData));
