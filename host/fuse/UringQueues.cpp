#include "host/fuse/UringQueues.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/fuse.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "host/fuse/HostLog.h"

namespace brelvaro::fusehost {

namespace {
// The commands of the 80-byte command area of a 128-byte submission.
constexpr std::uint32_t commandRegister = 1;
constexpr std::uint32_t commandCommitAndFetch = 2;
// struct fuse_uring_cmd_req: flags (u64), commit_id (u64), qid (u16), padding.
constexpr std::size_t commandFlagsAt = 0;
constexpr std::size_t commandCommitIDAt = 8;
constexpr std::size_t commandQueueAt = 16;
constexpr std::size_t commandBytes = 24;

// struct fuse_uring_req_header: in_out (128 bytes: the fuse_in_header of
// a request, the fuse_out_header of its reply), op_in (128 bytes: the
// request's first argument, its per-operation header), then
// fuse_uring_ent_in_out: flags (u64), commit_id (u64), payload_sz (u32),
// offset (u32), reserved (u64). The rest of a request's arguments, and all
// of a reply's, lie in the payload buffer, payload_sz bytes.
constexpr std::size_t headerInOutAt = 0;
constexpr std::size_t headerOperationAt = 128;
constexpr std::size_t headerOperationBytes = 128;
constexpr std::size_t headerCommitIDAt = 256 + 8;
constexpr std::size_t headerPayloadBytesAt = 256 + 16;
constexpr std::size_t headerBytes = 288;

constexpr std::uint64_t devicePollTag = 1;
constexpr std::size_t pageBytes = 4096;
// Headroom below the payload, where a request is put together with its
// headers so that libfuse reads it as if it came from /dev/fuse.
constexpr std::size_t headroomBytes = pageBytes;

// The queues the calling thread serves, while it serves them.
thread_local UringQueues* servingQueues = nullptr;

template <typename T> T fieldAt(const std::uint8_t* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

template <typename T> void putField(std::uint8_t* bytes, std::size_t offset, T value)
{
    std::memcpy(bytes + offset, &value, sizeof value);
}
} // namespace

unsigned UringQueues::kernelQueueCount()
{
    int count = ::get_nprocs_conf();
    return count > 0 ? unsigned(count) : 1;
}

std::function<bool(const iovec*, int)> UringQueues::replySink()
{
    return [](const iovec* pieces, int count) { return servingQueues && servingQueues->takeReply(pieces, count); };
}

UringQueues::UringQueues(fuse_session* session, KernelChannel& channel, std::size_t payloadBytes)
    : m_session(session), m_channel(channel), m_device(fuse_session_fd(session)),
      m_payloadBytes((payloadBytes + pageBytes - 1) / pageBytes * pageBytes)
{
}

UringQueues::~UringQueues()
{
    // Leaving the ring cancels the commands the kernel still holds before
    // their buffers go.
    if (m_ringReady)
        io_uring_queue_exit(&m_ring);
    for (const std::unique_ptr<Entry>& entry : m_entries)
        ::munmap(entry->header, m_entryBytes);
    std::free(m_deviceBuffer.mem);
}

io_uring_sqe* UringQueues::nextSubmission()
{
    io_uring_sqe* submission = io_uring_get_sqe(&m_ring);
    if (!submission) {
        // Every entry and the poll have one slot; a full queue only waits to be sent.
        io_uring_submit(&m_ring);
        submission = io_uring_get_sqe(&m_ring);
    }
    if (submission)
        std::memset(submission, 0, 2 * sizeof(io_uring_sqe));
    return submission;
}

bool UringQueues::start(const std::vector<std::uint16_t>& queues, unsigned entriesPerQueue, bool takesDevice)
{
    const unsigned entryCount = unsigned(queues.size()) * entriesPerQueue;
    io_uring_params parameters{};
    parameters.flags = IORING_SETUP_SQE128 | IORING_SETUP_CQSIZE | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER
        | IORING_SETUP_DEFER_TASKRUN;
    parameters.cq_entries = 2 * (entryCount + 1);
    int status = io_uring_queue_init_params(entryCount + 1, &m_ring, &parameters);
    if (status < 0) {
        hostLogError(std::string("io_uring nicht verfügbar: ") + std::strerror(-status));
        return false;
    }
    m_ringReady = true;
    m_entryBytes = pageBytes + headroomBytes + m_payloadBytes;
    for (std::uint16_t queue : queues) {
        for (unsigned index = 0; index < entriesPerQueue; ++index) {
            void* memory = ::mmap(nullptr, m_entryBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) {
                hostLogError("Kein Speicher für die io_uring-Warteschlangen");
                return false;
            }
            auto entry = std::make_unique<Entry>();
            entry->queue = queue;
            entry->header = static_cast<std::uint8_t*>(memory);
            entry->payload = entry->header + pageBytes + headroomBytes;
            entry->pieces[0] = { entry->header, headerBytes };
            entry->pieces[1] = { entry->payload, m_payloadBytes };
            queueRegister(*entry);
            m_entries.push_back(std::move(entry));
        }
    }
    if (takesDevice)
        queueDevicePoll();
    status = io_uring_submit(&m_ring);
    if (status < 0) {
        hostLogError(std::string("io_uring-Warteschlangen nicht angenommen: ") + std::strerror(-status));
        return false;
    }
    return true;
}

void UringQueues::queueRegister(Entry& entry)
{
    io_uring_sqe* submission = nextSubmission();
    submission->opcode = IORING_OP_URING_CMD;
    submission->fd = m_device;
    submission->cmd_op = commandRegister;
    submission->addr = reinterpret_cast<std::uint64_t>(entry.pieces);
    submission->len = 2;
    io_uring_sqe_set_data(submission, &entry);
    std::uint8_t* command = submission->cmd;
    std::memset(command, 0, commandBytes);
    putField<std::uint16_t>(command, commandQueueAt, entry.queue);
}

void UringQueues::queueCommit(Entry& entry, std::int32_t error, std::size_t payloadBytes)
{
    fuse_out_header out{};
    out.len = std::uint32_t(sizeof out + payloadBytes);
    out.error = error;
    out.unique = entry.unique;
    std::memcpy(entry.header + headerInOutAt, &out, sizeof out);
    putField<std::uint32_t>(entry.header, headerPayloadBytesAt, std::uint32_t(payloadBytes));
    entry.unique = 0;

    io_uring_sqe* submission = nextSubmission();
    submission->opcode = IORING_OP_URING_CMD;
    submission->fd = m_device;
    submission->cmd_op = commandCommitAndFetch;
    io_uring_sqe_set_data(submission, &entry);
    std::uint8_t* command = submission->cmd;
    putField<std::uint64_t>(command, commandFlagsAt, 0);
    putField<std::uint64_t>(command, commandCommitIDAt, entry.commitID);
    putField<std::uint16_t>(command, commandQueueAt, entry.queue);
}

void UringQueues::queueDevicePoll()
{
    io_uring_sqe* submission = nextSubmission();
    io_uring_prep_poll_add(submission, m_device, POLLIN);
    io_uring_sqe_set_data64(submission, devicePollTag);
}

bool UringQueues::takeReply(const iovec* pieces, int count)
{
    if (count < 1 || pieces[0].iov_len < sizeof(fuse_out_header))
        return false;
    fuse_out_header out;
    std::memcpy(&out, pieces[0].iov_base, sizeof out);
    // Notices carry no request (unique 0) and may come from other threads.
    if (out.unique == 0)
        return false;
    Entry* entry = m_serving && m_serving->unique == out.unique ? m_serving : nullptr;
    for (std::size_t index = 0; !entry && index < m_entries.size(); ++index) {
        if (m_entries[index]->unique == out.unique)
            entry = m_entries[index].get();
    }
    if (!entry)
        return false;
    std::size_t length = 0;
    std::int32_t error = out.error;
    for (int index = 1; index < count; ++index) {
        if (length + pieces[index].iov_len > m_payloadBytes) {
            error = -EIO;
            length = 0;
            break;
        }
        std::memcpy(entry->payload + length, pieces[index].iov_base, pieces[index].iov_len);
        length += pieces[index].iov_len;
    }
    queueCommit(*entry, error, length);
    return true;
}

void UringQueues::serveEntry(Entry& entry)
{
    fuse_in_header in;
    std::memcpy(&in, entry.header + headerInOutAt, sizeof in);
    entry.commitID = fieldAt<std::uint64_t>(entry.header, headerCommitIDAt);
    entry.unique = in.unique;
    const std::size_t payloadBytes = fieldAt<std::uint32_t>(entry.header, headerPayloadBytesAt);
    // The request's length counts its headers and all its arguments, so
    // what is not in the payload is the first argument, in op_in.
    if (in.len < sizeof in + payloadBytes || in.len - sizeof in - payloadBytes > headerOperationBytes
        || payloadBytes > m_payloadBytes) {
        hostLogError("Unlesbare Anfrage aus der io_uring-Warteschlange");
        queueCommit(entry, -EIO, 0);
        return;
    }
    if (in.opcode == FUSE_SYNCFS) {
        if (std::optional<int> error = m_channel.answerSyncfs()) {
            queueCommit(entry, -*error, 0);
            return;
        }
    }
    const std::size_t operationBytes = in.len - sizeof in - payloadBytes;
    std::uint8_t* start = entry.payload - operationBytes - sizeof in;
    std::memcpy(start, &in, sizeof in);
    std::memcpy(start + sizeof in, entry.header + headerOperationAt, operationBytes);
    fuse_buf request{};
    request.size = in.len;
    request.mem = start;
    m_serving = &entry;
    fuse_session_process_buf(m_session, &request);
    m_serving = nullptr;
}

void UringQueues::serveDevice()
{
    int got = fuse_session_receive_buf(m_session, &m_deviceBuffer);
    if (got > 0)
        fuse_session_process_buf(m_session, &m_deviceBuffer);
    else if (got < 0 && got != -EINTR && got != -EAGAIN)
        fuse_session_exit(m_session);
}

int UringQueues::serve()
{
    servingQueues = this;
    struct Unset {
        ~Unset() { servingQueues = nullptr; }
    } unset;
    // Idle work is the channel's idle watch's, which every reply reaches.
    while (!fuse_session_exited(m_session)) {
        io_uring_cqe* completion = nullptr;
        const int status = io_uring_submit_and_wait(&m_ring, 1);
        if (status == -EINTR || status == -EAGAIN || status == -EBUSY)
            continue;
        if (status < 0)
            return status;
        unsigned head;
        unsigned seen = 0;
        io_uring_for_each_cqe(&m_ring, head, completion)
        {
            ++seen;
            std::uint64_t tag = io_uring_cqe_get_data64(completion);
            int result = completion->res;
            if (tag == devicePollTag) {
                if (result < 0 && result != -EINTR) {
                    hostLogError(std::string("/dev/fuse: ") + std::strerror(-result));
                    return result;
                }
                if (result > 0)
                    serveDevice();
                queueDevicePoll();
                continue;
            }
            Entry& entry = *reinterpret_cast<Entry*>(io_uring_cqe_get_data(completion));
            if (result == -EINTR || result == -EAGAIN) {
                queueRegister(entry);
                continue;
            }
            if (result < 0) {
                // The connection ends (unmount): the kernel gives every entry back.
                if (result != -ENOTCONN)
                    hostLogError(std::string("io_uring-Warteschlange: ") + std::strerror(-result));
                fuse_session_exit(m_session);
                continue;
            }
            serveEntry(entry);
        }
        io_uring_cq_advance(&m_ring, seen);
    }
    // Replies still queued (the last ones before the end) go out.
    io_uring_submit(&m_ring);
    return 0;
}

} // namespace brelvaro::fusehost
