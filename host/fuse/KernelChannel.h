#pragma once
// The host's end of /dev/fuse: plain reads and writes, except that the reply
// to the kernel's INIT also takes over clearing set-id bits and file
// capabilities on write, truncate and chown (FUSE_HANDLE_KILLPRIV_V2), which
// libfuse 3.14 cannot ask for. The volume keeps neither set-id bits nor
// security attributes, so there is never anything to clear; without the flag
// the kernel asks for security.capability before every single write.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

struct fuse_session;

class KernelChannel {
public:
    ssize_t read(int fd, void* buffer, std::size_t length);
    ssize_t writev(int fd, iovec* pieces, int count);

    // Whether the INIT reply went out with the flag (the kernel must offer it).
    bool tookOverPrivilegeClearing() const { return m_tookOver; }

private:
    std::uint64_t m_initUnique = 0;
    bool m_initPending = false;
    bool m_offered = false;
    bool m_tookOver = false;
};

// Routes the session's traffic through the channel; `channelOf` finds it from
// the session's user data. Call after fuse_session_mount, before the loop.
bool routeThrough(fuse_session* session, KernelChannel& (*channelOf)(void* userData));
