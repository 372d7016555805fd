/*
 * Stands between libfuse and the kernel's descriptor. routeThrough() installs two plain functions,
 * which find the channel from the session's user data and call read() or writev(). read() answers
 * syncfs itself and remembers the id and offers of the INIT request; writev() recognises the reply
 * by that id and edits its flags before it leaves. The members that carry this from one to the
 * other have no lock, so the INIT exchange must be over before other threads join in.
 */
#include "host/fuse/KernelChannel.h"

#include <cstddef>
#include <cstring>
#include <linux/fuse.h>
#include <unistd.h>

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

namespace brelvaro::fusehost {

namespace {
// One pointer for the whole process: the callbacks libfuse takes are bare functions with no room
// for a capture. A later routeThrough() replaces it for earlier sessions too.
KernelChannel& (*g_channelOf)(void*) = nullptr;

// The second word of INIT flags (protocol 7.36), which Debian 12's headers may lack.
constexpr std::uint32_t initExtended = 1u << 30;
// FUSE_OVER_IO_URING, bit 41 of the flags: bit 9 of the second word.
constexpr std::uint32_t overIoUringInSecondWord = 1u << 9;
constexpr std::size_t initInSecondWordAt = offsetof(fuse_init_in, flags2);
constexpr std::size_t initOutSecondWordAt = offsetof(fuse_init_out, flags2);

// Copies instead of casting, because the bytes may not be aligned for T. The caller must have
// checked that offset plus the size of T lies within the buffer.
template <typename T> T fieldAt(const void* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(bytes) + offset, sizeof value);
    return value;
}

ssize_t readThrough(int fd, void* buffer, std::size_t length, void* userData)
{
    return g_channelOf(userData).read(fd, buffer, length);
}

ssize_t writeThrough(int fd, iovec* pieces, int count, void* userData)
{
    return g_channelOf(userData).writev(fd, pieces, count);
}
} // namespace

bool KernelChannel::answeredSyncfs(int fd, const void* buffer, ssize_t got)
{
    // The length test also turns away a failed read (-1) and an end of file (0), so the buffer is
    // not looked at then.
    if (!m_syncfs || got < ssize_t(sizeof(fuse_in_header))
        || fieldAt<std::uint32_t>(buffer, offsetof(fuse_in_header, opcode)) != FUSE_SYNCFS)
        return false;
    fuse_out_header reply{};
    reply.len = sizeof reply;
    reply.unique = fieldAt<std::uint64_t>(buffer, offsetof(fuse_in_header, unique));
    // The kernel expects negated error numbers: a handler returning EIO (5) sends -5. The handler
    // runs on the reading thread, which takes no other request meanwhile.
    reply.error = -m_syncfs();
    // A kernel that gave up waiting refuses the reply; nothing is left to do then.
    [[maybe_unused]] ssize_t written = ::write(fd, &reply, sizeof reply);
    // True even if the write failed: the request has been dealt with and must not reach libfuse
    // for a second answer.
    return true;
}

ssize_t KernelChannel::read(int fd, void* buffer, std::size_t length)
{
    ssize_t got = -1;
    // After a syncfs the same buffer is filled with the next request, so libfuse sees no trace of
    // it. A failed read ends the loop and goes back with errno as it was.
    do {
        got = ::read(fd, buffer, length);
        if (got > 0)
            m_idleWatch.note();
    } while (answeredSyncfs(fd, buffer, got));
    constexpr std::size_t flagsAt = sizeof(fuse_in_header) + offsetof(fuse_init_in, flags);
    // A stored id is not cleared after the reply, so later INIT requests are passed on without a
    // look.
    if (!m_initPending && m_initUnique == 0 && got >= ssize_t(flagsAt + sizeof(std::uint32_t))
        && fieldAt<std::uint32_t>(buffer, offsetof(fuse_in_header, opcode)) == FUSE_INIT) {
        m_initUnique = fieldAt<std::uint64_t>(buffer, offsetof(fuse_in_header, unique));
        std::uint32_t flags = fieldAt<std::uint32_t>(buffer, flagsAt);
        m_offered = (flags & FUSE_HANDLE_KILLPRIV_V2) != 0;
        constexpr std::size_t secondWordAt = sizeof(fuse_in_header) + initInSecondWordAt;
        // The second word counts only if the first one announces it and the request is long enough
        // to contain it; shorter INIT requests come from older protocols.
        m_offeredIoUring = (flags & initExtended) != 0 && got >= ssize_t(secondWordAt + sizeof(std::uint32_t))
            && (fieldAt<std::uint32_t>(buffer, secondWordAt) & overIoUringInSecondWord) != 0;
        m_initPending = true;
    }
    return got;
}

ssize_t KernelChannel::writev(int fd, iovec* pieces, int count)
{
    // Relies on the header filling the first piece and the fuse_init_out starting the second,
    // since the edits are made in place there.
    if (m_initPending && count >= 2 && pieces[0].iov_len == sizeof(fuse_out_header)
        && fieldAt<std::uint64_t>(pieces[0].iov_base, offsetof(fuse_out_header, unique)) == m_initUnique) {
        m_initPending = false;
        constexpr std::size_t flagsAt = offsetof(fuse_init_out, flags);
        if (m_offered && fieldAt<std::int32_t>(pieces[0].iov_base, offsetof(fuse_out_header, error)) == 0
            && pieces[1].iov_len >= flagsAt + sizeof(std::uint32_t)) {
            // Adds to the flags libfuse chose, leaving those as they are.
            std::uint32_t flags = fieldAt<std::uint32_t>(pieces[1].iov_base, flagsAt) | FUSE_HANDLE_KILLPRIV_V2;
            std::memcpy(static_cast<char*>(pieces[1].iov_base) + flagsAt, &flags, sizeof flags);
            m_tookOver = true;
        }
        constexpr std::size_t secondWordAt = initOutSecondWordAt;
        // The reply must announce its second word as well, or the kernel would ignore the bit set
        // there.
        if (m_acceptIoUring && m_offeredIoUring
            && fieldAt<std::int32_t>(pieces[0].iov_base, offsetof(fuse_out_header, error)) == 0
            && pieces[1].iov_len >= secondWordAt + sizeof(std::uint32_t)
            && (fieldAt<std::uint32_t>(pieces[1].iov_base, flagsAt) & initExtended) != 0) {
            std::uint32_t second = fieldAt<std::uint32_t>(pieces[1].iov_base, secondWordAt) | overIoUringInSecondWord;
            std::memcpy(static_cast<char*>(pieces[1].iov_base) + secondWordAt, &second, sizeof second);
            m_acceptedIoUring = true;
        }
    }
    m_idleWatch.note();
    if (m_replySink && m_replySink(pieces, count)) {
        // Reports the full length, as a successful writev would: a 16-byte header with 4096 bytes
        // of data gives 4112. A smaller number would look like a short write to libfuse.
        ssize_t total = 0;
        for (int index = 0; index < count; ++index)
            total += ssize_t(pieces[index].iov_len);
        return total;
    }
    return ::writev(fd, pieces, count);
}

bool routeThrough(fuse_session* session, KernelChannel& (*channelOf)(void* userData))
{
    // Set before the callbacks are installed, so that the first one to run finds it.
    g_channelOf = channelOf;
    fuse_custom_io io{};
    io.read = readThrough;
    io.writev = writeThrough;
    int fd = fuse_session_fd(session);
    return fd >= 0 && fuse_session_custom_io(session, &io, fd) == 0;
}

} // namespace brelvaro::fusehost
