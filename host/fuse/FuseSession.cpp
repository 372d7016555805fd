#include "FuseSession.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuseVolumeHost.h"
#include "HostLog.h"
#include "UringQueues.h"

namespace {
constexpr int mountFailed = 32;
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

// Serves requests from /dev/fuse until the session ends, or until the INIT
// reply has accepted io_uring queues; then from the queues, when the ring
// can be set up, else from /dev/fuse as before. One thread serves every
// request either way: the volume runs one operation at a time anyway, and
// handing requests between loop threads cost more than the namespace
// operations themselves (futex wake-ups on every request).
int serveRequests(fuse_session* session, KernelChannel& channel, std::size_t payloadBytes)
{
    fuse_buf buffer{};
    int status = 0;
    bool queuesTried = false;
    while (!fuse_session_exited(session)) {
        int got = fuse_session_receive_buf(session, &buffer);
        if (got == -EINTR)
            continue;
        if (got <= 0) {
            status = got;
            break;
        }
        fuse_session_process_buf(session, &buffer);
        if (channel.acceptedIoUring() && !queuesTried) {
            queuesTried = true;
            UringQueues queues(session, channel, payloadBytes);
            unsigned queueCount = UringQueues::kernelQueueCount();
            if (queues.start(queueCount, 1)) {
                hostLogInfo("Anfragen über io_uring (" + std::to_string(queueCount) + " Warteschlangen)");
                std::free(buffer.mem);
                return queues.serve();
            }
            hostLogError("Anfragen weiter über /dev/fuse");
        }
    }
    std::free(buffer.mem);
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

    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    // Calls the host's destroy, which unloads the volume, when the kernel had started the session.
    fuse_session_destroy(session);
    volume.unload();
    return status == 0 ? 0 : mountFailed;
}
