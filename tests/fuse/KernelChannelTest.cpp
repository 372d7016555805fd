// The channel passes the kernel's traffic through unchanged, except that the
// INIT reply takes over privilege clearing when the kernel offers it.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

#include "host/fuse/KernelChannel.h"

using namespace brelvaro::fusehost;

namespace {
// Stands in for the fuse device: the channel works on ends[0] and the test plays the kernel on
// ends[1]. SOCK_SEQPACKET keeps message boundaries, so one read yields one whole message, as it
// does on the device.
struct Pipe {
    int ends[2] = { -1, -1 };
    Pipe() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0); }
    ~Pipe()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

// Builds a request with an INIT body whatever the opcode. For the other opcodes the body is mere
// filler, which serves here because the tests only compare the bytes that pass through. All
// requests built here therefore have the same length.
std::vector<char> request(std::uint32_t opcode, std::uint64_t unique, std::uint32_t initFlags)
{
    fuse_in_header header{};
    header.opcode = opcode;
    header.unique = unique;
    fuse_init_in init{};
    init.major = 7;
    init.minor = 45;
    init.flags = initFlags;
    header.len = sizeof header + sizeof init;
    std::vector<char> bytes(header.len);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &init, sizeof init);
    return bytes;
}

// Sends a reply with the given unique through the channel; the flags the other end receives.
std::uint32_t replyFlags(KernelChannel& channel, Pipe& pipe, std::uint64_t unique, std::int32_t error)
{
    fuse_init_out init{};
    init.major = 7;
    init.minor = 31;
    // A flag the reply carries from the start, so that the caller can see whether the channel adds
    // to the flags or overwrites them.
    init.flags = FUSE_ASYNC_READ;
    fuse_out_header header{};
    header.unique = unique;
    header.error = error;
    header.len = sizeof header + sizeof init;
    // Header and body are handed over as separate pieces, so the flags lie in the second one. The
    // return value must still be the full length, since the sender takes anything less for a short
    // write.
    iovec pieces[2] = { { &header, sizeof header }, { &init, sizeof init } };
    EXPECT_EQ(channel.writev(pipe.ends[0], pieces, 2), ssize_t(header.len));
    char received[sizeof header + sizeof init];
    EXPECT_EQ(::read(pipe.ends[1], received, sizeof received), ssize_t(sizeof received));
    fuse_init_out sent;
    // Copied out rather than cast, because the position inside a char array need not be aligned
    // for the struct.
    std::memcpy(&sent, received + sizeof header, sizeof sent);
    return sent.flags;
}
} // namespace

TEST(KernelChannel, TakesOverPrivilegeClearingOnlyInTheInitReplyAndOnlyWhenOffered)
{
    struct Case {
        const char* what;
        std::uint32_t opcode;
        std::uint32_t offered;
        std::uint64_t replyUnique;
        std::int32_t error;
        bool expected;
    };
    // The request always goes out with unique 2, so a reply with unique 4 answers something else.
    // The row with -EPROTO is a refused INIT, whose flags must stay as they are even though the
    // unique matches and the kernel made the offer.
    const Case cases[] = {
        { "offered", FUSE_INIT, FUSE_HANDLE_KILLPRIV_V2 | FUSE_ASYNC_READ, 2, 0, true },
        { "not offered", FUSE_INIT, FUSE_ASYNC_READ, 2, 0, false },
        { "another request", FUSE_LOOKUP, FUSE_HANDLE_KILLPRIV_V2, 2, 0, false },
        { "another reply", FUSE_INIT, FUSE_HANDLE_KILLPRIV_V2, 4, 0, false },
        { "refused init", FUSE_INIT, FUSE_HANDLE_KILLPRIV_V2, 2, -EPROTO, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        // The channel remembers what the INIT request offered, so each case needs a new one.
        KernelChannel channel;
        std::vector<char> incoming = request(c.opcode, 2, c.offered);
        ASSERT_EQ(::write(pipe.ends[1], incoming.data(), incoming.size()), ssize_t(incoming.size()));
        std::vector<char> buffer(4096);
        ASSERT_EQ(channel.read(pipe.ends[0], buffer.data(), buffer.size()), ssize_t(incoming.size()));
        // The request itself must arrive unchanged, even where the channel takes note of its
        // flags.
        EXPECT_EQ(0, std::memcmp(buffer.data(), incoming.data(), incoming.size()));
        // In the "offered" case the reply leaves with FUSE_ASYNC_READ alone and arrives with
        // FUSE_HANDLE_KILLPRIV_V2 beside it; in the others the second flag must be absent.
        std::uint32_t flags = replyFlags(channel, pipe, c.replyUnique, c.error);
        EXPECT_EQ((flags & FUSE_HANDLE_KILLPRIV_V2) != 0, c.expected);
        EXPECT_TRUE(flags & FUSE_ASYNC_READ);
        EXPECT_EQ(channel.tookOverPrivilegeClearing(), c.expected);
    }
}

// libfuse 3.14 does not know the kernel's syncfs request: the channel
// answers it with what its handler returns and hands on the next request.
TEST(KernelChannel, AnswersSyncfsItselfAndPassesTheNextRequestOn)
{
    // One success and one failure, to show that the handler's result really reaches the kernel.
    for (int answer : { 0, EIO }) {
        SCOPED_TRACE(answer);
        Pipe pipe;
        KernelChannel channel;
        int calls = 0;
        channel.answerSyncfsWith([&] {
            ++calls;
            return answer;
        });
        fuse_in_header syncfs{};
        syncfs.opcode = FUSE_SYNCFS;
        syncfs.unique = 6;
        fuse_syncfs_in padding{};
        syncfs.len = sizeof syncfs + sizeof padding;
        char incoming[sizeof syncfs + sizeof padding];
        std::memcpy(incoming, &syncfs, sizeof syncfs);
        std::memcpy(incoming + sizeof syncfs, &padding, sizeof padding);
        ASSERT_EQ(::write(pipe.ends[1], incoming, sizeof incoming), ssize_t(sizeof incoming));
        // The second request is queued before the channel reads. The read below must swallow the
        // syncfs request and return this one; with nothing else queued it would have no request to
        // hand on and would wait.
        std::vector<char> lookup = request(FUSE_LOOKUP, 8, 0);
        ASSERT_EQ(::write(pipe.ends[1], lookup.data(), lookup.size()), ssize_t(lookup.size()));

        std::vector<char> buffer(4096);
        // A single read has to return the lookup, so the caller never notices that a syncfs
        // request came before it.
        ASSERT_EQ(channel.read(pipe.ends[0], buffer.data(), buffer.size()), ssize_t(lookup.size()));
        EXPECT_EQ(0, std::memcmp(buffer.data(), lookup.data(), lookup.size()));
        EXPECT_EQ(calls, 1);
        fuse_out_header reply{};
        ASSERT_EQ(::read(pipe.ends[1], &reply, sizeof reply), ssize_t(sizeof reply));
        // The answer is a bare header without a body. Its unique ties it to the syncfs request,
        // not to the lookup, and the handler's positive errno goes out negated: EIO becomes -EIO.
        EXPECT_EQ(reply.len, sizeof reply);
        EXPECT_EQ(reply.unique, 6u);
        EXPECT_EQ(reply.error, -answer);
    }
}

// After a request, a kernel that stays quiet for the idle time makes the
// channel call its idle work once (on its own thread, while the reader
// waits); a quiet kernel before any request does not.
TEST(KernelChannel, CallsTheIdleWorkOnceAfterTheRequestsStop)
{
    Pipe pipe;
    KernelChannel channel;
    // Atomic because the idle work raises it on another thread than the one checking it.
    std::atomic<int> calls = 0;
    // The idle time is 20 ms and the silence below lasts 200 ms, about ten idle times. A count of
    // 1 afterwards thus shows that the work is not repeated while the kernel stays quiet.
    channel.callWhenIdle(20, [&] { ++calls; });
    std::vector<char> first = request(FUSE_LOOKUP, 2, 0);
    ASSERT_EQ(::write(pipe.ends[1], first.data(), first.size()), ssize_t(first.size()));
    std::vector<char> buffer(4096);
    ASSERT_EQ(channel.read(pipe.ends[0], buffer.data(), buffer.size()), ssize_t(first.size()));
    EXPECT_EQ(calls, 0);

    // This thread is blocked in the channel's read during the silence, so the second request has
    // to be written from another one.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<char> second = request(FUSE_GETATTR, 4, 0);
        EXPECT_EQ(::write(pipe.ends[1], second.data(), second.size()), ssize_t(second.size()));
    });
    // The length of the first request is right for the second too, as request() gives both the
    // same size.
    ASSERT_EQ(channel.read(pipe.ends[0], buffer.data(), buffer.size()), ssize_t(first.size()));
    later.join();
    EXPECT_EQ(calls, 1);
    fuse_in_header header;
    std::memcpy(&header, buffer.data(), sizeof header);
    // The read that spanned the idle call must still deliver the second request, not an error or
    // an empty result.
    EXPECT_EQ(header.unique, 4u);
}

// The INIT reply accepts io_uring queues only when asked to and only when
// the kernel offered them in the second word of its flags.
TEST(KernelChannel, AcceptsIoUringInTheInitReplyOnlyWhenAskedAndOffered)
{
    // Bit 41 of the 64-bit INIT flags lies in their second 32-bit word at 41 - 32 = 9, so its
    // value there is 512.
    constexpr std::uint32_t overIoUring = 1u << (41 - 32);
    struct Case {
        const char* what;
        bool asked;
        std::uint32_t offeredSecondWord;
        bool expected;
    };
    const Case cases[] = {
        { "asked and offered", true, overIoUring, true },
        { "not asked", false, overIoUring, false },
        { "not offered", true, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        KernelChannel channel;
        channel.acceptIoUring(c.asked);
        // FUSE_INIT_EXT tells the reader that flags2 is in use. request() leaves that field zero,
        // so the offer is copied over it at its offset behind the header.
        std::vector<char> incoming = request(FUSE_INIT, 2, FUSE_INIT_EXT);
        std::memcpy(incoming.data() + sizeof(fuse_in_header) + offsetof(fuse_init_in, flags2), &c.offeredSecondWord,
                    sizeof c.offeredSecondWord);
        ASSERT_EQ(::write(pipe.ends[1], incoming.data(), incoming.size()), ssize_t(incoming.size()));
        std::vector<char> buffer(4096);
        ASSERT_EQ(channel.read(pipe.ends[0], buffer.data(), buffer.size()), ssize_t(incoming.size()));

        fuse_init_out init{};
        init.major = 7;
        init.minor = 31;
        // The reply announces a second word as well but leaves flags2 zero, so the io_uring bit
        // found at the other end can only come from the channel.
        init.flags = FUSE_INIT_EXT;
        fuse_out_header header{};
        header.unique = 2;
        header.len = sizeof header + sizeof init;
        iovec pieces[2] = { { &header, sizeof header }, { &init, sizeof init } };
        EXPECT_EQ(channel.writev(pipe.ends[0], pieces, 2), ssize_t(header.len));
        char received[sizeof header + sizeof init];
        ASSERT_EQ(::read(pipe.ends[1], received, sizeof received), ssize_t(sizeof received));
        fuse_init_out sent;
        std::memcpy(&sent, received + sizeof header, sizeof sent);
        EXPECT_EQ((sent.flags2 & overIoUring) != 0, c.expected);
        EXPECT_EQ(channel.acceptedIoUring(), c.expected);
    }
}
