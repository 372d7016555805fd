#include "host/fuse/FuseSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <linux/fuse.h>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/fuse/FuseVolumeHost.h"
#include "host/fuse/HostLog.h"
#include "host/fuse/UringQueues.h"

namespace brelvaro::fusehost {

namespace {
constexpr const char* readaheadKibibytes = "1024";
// Room beside the largest write for the headers of a request.
constexpr std::size_t requestHeadroomBytes = 4096;

// The mount table's spelling of a path: blanks and backslashes octal-escaped.
std::string mountTableSpelling(const std::string& path)
{
    std::string spelt;
    for (char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", unsigned(static_cast<unsigned char>(c)));
            spelt += escaped;
        } else {
            spelt += c;
        }
    }
    return spelt;
}

// The kernel reads ahead 128 KiB on a FUSE mount; sequential reads go
// faster in pieces as large as the writes. The device number comes from
// the mount table, as a stat of the mount point would wait for this very
// process to answer. A fuseblk mount carries the number of its device
// node, and its own readahead is kept apart from the node's under
// "NUMBERS-fuseblk". Raising it is a tuning only, so failures are ignored.
void raiseReadahead(const std::string& mountPoint)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string spelt = mountTableSpelling(mountPoint);
    std::string bdi;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string id, parent, numbers, root, point;
        words >> id >> parent >> numbers >> root >> point;
        if (point != spelt)
            continue;
        // The last mount on the point is ours; its type follows the " - ".
        std::size_t separator = line.find(" - ");
        std::istringstream rest(separator == std::string::npos ? std::string() : line.substr(separator + 3));
        std::string type;
        rest >> type;
        bdi = type.rfind("fuseblk", 0) == 0 ? numbers + "-fuseblk" : numbers;
    }
    if (!bdi.empty())
        std::ofstream("/sys/class/bdi/" + bdi + "/read_ahead_kb") << readaheadKibibytes;
}

// Requests are served on this many threads: reads (the kernel keeps
// several in flight while it reads ahead) and the other requests that
// change nothing run side by side, every other request alone
// (FuseVolumeHost::requestLock()). Through io_uring each thread serves the
// queues of some CPUs; through /dev/fuse they take turns at reading it (see
// serveFromDevice). A small fixed pool: reads gain little past a few at
// once, and each thread of the io_uring transport keeps its queues' buffers.
constexpr unsigned servingThreads = 4;

// Whether the request in buffer reads file data.
bool readsFileData(const fuse_buf& buffer)
{
    if ((buffer.flags & FUSE_BUF_IS_FD) || !buffer.mem || buffer.size < sizeof(fuse_in_header))
        return false;
    std::uint32_t opcode;
    std::memcpy(&opcode, static_cast<const char*>(buffer.mem) + offsetof(fuse_in_header, opcode), sizeof opcode);
    return opcode == FUSE_READ;
}

// Serves requests from /dev/fuse until the session ends, on one of the
// threads that hold the turn at reading it in turn. The thread that read a
// read of file data hands the turn on before serving it, so that another
// thread reads the next request meanwhile; any other request is served by
// the thread that read it, which keeps the turn and reads the next itself.
// The namespace requests of one program, which follow one another, so stay
// on one running thread: with every thread waiting in read(2) at once the
// kernel wakes them in turn, and such requests took a third longer served
// by threads woken cold.
int serveFromDevice(fuse_session* session, std::mutex& turn)
{
    fuse_buf buffer{};
    int status = 0;
    std::unique_lock<std::mutex> reading(turn);
    while (!fuse_session_exited(session)) {
        int got = fuse_session_receive_buf(session, &buffer);
        if (got == -EINTR || got == -EAGAIN)
            continue;
        if (got <= 0) {
            status = got;
            break;
        }
        const bool handOn = readsFileData(buffer);
        if (handOn)
            reading.unlock();
        fuse_session_process_buf(session, &buffer);
        if (handOn)
            reading.lock();
    }
    // The threads waiting for the turn find the session ended.
    fuse_session_exit(session);
    std::free(buffer.mem);
    return status;
}

// Runs loop(index) on count threads of their own until the session ends,
// and ends them together: once one of them returns or the session exits (a
// signal, the unmount), the session is told to exit and every thread still
// waiting for a request is woken by a signal (libfuse's handler, which only
// marks the session as exited) until it has returned. The first error any
// loop returned, else 0.
int runOnThreads(fuse_session* session, unsigned count, const std::function<int(unsigned)>& loop)
{
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<int> statuses(count, 0);
    std::vector<bool> done(count, false);
    unsigned doneCount = 0;
    std::vector<std::thread> threads;
    for (unsigned index = 0; index < count; ++index) {
        threads.emplace_back([&, index] {
            int status = loop(index);
            std::lock_guard<std::mutex> guard(mutex);
            statuses[index] = status;
            done[index] = true;
            ++doneCount;
            ended.notify_all();
        });
    }
    // Signals to end the session go to the serving threads, whose waits
    // they interrupt; this one only watches.
    sigset_t termination, before;
    sigemptyset(&termination);
    for (int signal : { SIGHUP, SIGINT, SIGTERM })
        sigaddset(&termination, signal);
    pthread_sigmask(SIG_BLOCK, &termination, &before);
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (doneCount == 0 && !fuse_session_exited(session))
            ended.wait_for(lock, std::chrono::milliseconds(50));
        fuse_session_exit(session);
        // A thread may have looked at the session just before it exited and
        // only then begun to wait: it is signalled again until it returns.
        while (doneCount < count) {
            for (unsigned index = 0; index < count; ++index)
                if (!done[index])
                    pthread_kill(threads[index].native_handle(), SIGTERM);
            ended.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (int status : statuses)
        if (status != 0)
            return status;
    return 0;
}

// Serves the queues that fall to thread index of count (queue q to thread
// q mod count) until the session ends; the first thread polls /dev/fuse
// too. A thread whose ring cannot be set up serves /dev/fuse instead, as
// the kernel keeps sending everything there until every queue is ready.
int serveQueues(fuse_session* session, KernelChannel& channel, std::size_t payloadBytes, unsigned index,
                unsigned count, std::mutex& deviceTurn)
{
    std::vector<std::uint16_t> queues;
    for (unsigned queue = index; queue < UringQueues::kernelQueueCount(); queue += count)
        queues.push_back(std::uint16_t(queue));
    UringQueues ring(session, channel, payloadBytes);
    if (!ring.start(queues, 1, index == 0)) {
        hostLogError("Anfragen weiter über /dev/fuse");
        return serveFromDevice(session, deviceTurn);
    }
    return ring.serve();
}

// Serves the kernel's INIT from /dev/fuse alone, since its reply decides
// the transport; then every request on servingThreads threads, from the
// io_uring queues when the reply accepted them, else from /dev/fuse.
int serveRequests(fuse_session* session, KernelChannel& channel, std::size_t payloadBytes)
{
    fuse_buf buffer{};
    int got = 0;
    do
        got = fuse_session_receive_buf(session, &buffer);
    while ((got == -EINTR || got == -EAGAIN) && !fuse_session_exited(session));
    if (got > 0)
        fuse_session_process_buf(session, &buffer);
    std::free(buffer.mem);
    if (got <= 0 || fuse_session_exited(session))
        return got < 0 && got != -EINTR ? got : 0;
    std::mutex deviceTurn;
    if (!channel.acceptedIoUring())
        return runOnThreads(session, servingThreads, [&](unsigned) { return serveFromDevice(session, deviceTurn); });
    const unsigned count = std::min(servingThreads, UringQueues::kernelQueueCount());
    hostLogInfo("Anfragen über io_uring (" + std::to_string(UringQueues::kernelQueueCount()) + " Warteschlangen, "
                + std::to_string(count) + " Threads)");
    channel.sendRepliesTo(UringQueues::replySink());
    int status = runOnThreads(session, count, [&](unsigned index) {
        return serveQueues(session, channel, payloadBytes, index, count, deviceTurn);
    });
    channel.sendRepliesTo(nullptr);
    return status;
}

// libfuse takes its options as a command line.
struct FuseArguments {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    fuse_args args{};

    explicit FuseArguments(std::vector<std::string> list) : words(std::move(list))
    {
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        args = FUSE_ARGS_INIT(int(words.size()), pointers.data());
    }
    ~FuseArguments() { fuse_opt_free_args(&args); }
};
} // namespace

int serveVolume(LoadedVolume& volume, const MountOptions& options)
{
    bool readOnly = options.readOnly || !volume.isWritable();
    FuseHostSettings settings;
    settings.kernelChecksPermissions = kernelChecksPermissions(options);
    settings.owner = options.owner;
    settings.group = options.group;
    settings.fileMode = options.fileMode;
    settings.directoryMode = options.directoryMode;
    FuseVolumeHost host(volume, settings);

    // A device node is mounted as fuseblk (root only): the kernel then
    // claims the device itself and its unmount waits for the host's destroy,
    // which puts everything on the device.
    const bool blockDevice = volume.isOnDeviceNode() && ::geteuid() == 0;
    std::string optionList = fuseOptionList(options, readOnly, ::geteuid() == 0, settings.kernelChecksPermissions);
    if (blockDevice)
        optionList += ",blkdev";
    FuseArguments arguments({ "mount.brelvaro", "-o", optionList });
    fuse_session* session
        = fuse_session_new(&arguments.args, &FuseVolumeHost::operations(), sizeof(fuse_lowlevel_ops), &host);
    if (session)
        host.attach(session);
    if (!session) {
        hostLogError("FUSE-Sitzung für „" + options.device + "“ nicht möglich");
        return mountFailed;
    }
    if (blockDevice)
        volume.handClaimToKernel();
    if (fuse_set_signal_handlers(session) != 0 || fuse_session_mount(session, options.mountPoint.c_str()) != 0) {
        hostLogError("„" + options.device + "“ lässt sich nicht auf „" + options.mountPoint + "“ einhängen");
        fuse_session_destroy(session);
        return mountFailed;
    }
    host.channel().acceptIoUring(true);
    if (!routeThrough(session, [](void* userData) -> KernelChannel& {
            return static_cast<FuseVolumeHost*>(userData)->channel();
        }))
        hostLogError("Eigener Kanal zum Kernel nicht möglich; Schreibvorgänge fragen vorher nach security.capability");
    raiseReadahead(options.mountPoint);
    hostLogInfo("„" + options.device + "“ eingehängt auf „" + options.mountPoint + "“"
                + (readOnly ? " (nur Lesen)" : ""));
    if (!options.foreground) {
        // From here on stderr leads nowhere; the system log keeps everything.
        stopEchoToStderr();
        if (fuse_daemonize(0) != 0) {
            fuse_session_unmount(session);
            fuse_remove_signal_handlers(session);
            fuse_session_destroy(session);
            return mountFailed;
        }
    }

    int status = serveRequests(session, host.channel(), settings.maxWriteBytes + requestHeadroomBytes);
    // No idle work once the serving threads are done: what is left goes out at the unload.
    host.channel().stopWatchingIdle();

    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    // Calls the host's destroy, which unloads the volume, when the kernel had started the session.
    fuse_session_destroy(session);
    volume.unload();
    return status == 0 ? 0 : mountFailed;
}

} // namespace brelvaro::fusehost
