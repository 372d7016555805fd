// mount.brelvaro: mounts an NTFS device through the driver, for mount(8)
// (type brelvaro) and fstab. Exit status as mount(8) expects of a helper:
// 0, 1 for a wrong command line, 32 when mounting failed (also when the
// device is mounted already or another program has it).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "extension/fskit/BrelvaroFSExtension.h"
#include "host/fuse/FuseSession.h"
#include "host/fuse/HostLog.h"
#include "host/fuse/LoadedVolume.h"
#include "host/fuse/MountOptions.h"
#include "tools/common/DeviceUse.h"

using namespace brelvaro::framework;
using namespace brelvaro::frameworklinux;
using namespace brelvaro::fskit;
using namespace brelvaro::fusehost;
using namespace brelvaro::toolsupport;

namespace {
constexpr int usageError = 1;

// What the driver said while the mount came up, for a reader who did not watch the log.
void showCollectedLog()
{
    std::vector<std::string> messages = takeCollectedLog();
    if (isEchoingToStderr())
        return;
    for (const std::string& message : messages)
        std::fprintf(stderr, "mount.brelvaro: %s\n", message.c_str());
}

// One writer per volume, and no reader beside one: the device, its loop
// devices or its image must be mounted nowhere and held by no program. The
// opening itself claims the device; this check names who has it. A driver
// that holds the device with no mount listed is finishing an unmount (umount
// of an image returns before the driver has written its last changes and
// exited) or is just mounting: its hold ends by itself, so a remount right
// after an unmount waits for it, a few seconds at most, instead of failing.
void refuseIfInUse(const std::string& device)
{
    constexpr auto patience = std::chrono::seconds(5);
    constexpr auto pause = std::chrono::milliseconds(50);
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    std::optional<std::string> use = deviceInUse(device, readSystemTables());
    while (use && mayEndBySelf(*use) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(pause);
        use = deviceInUse(device, readSystemTables());
    }
    if (use)
        throw MountFailure("„" + device + "“ wird schon benutzt: " + *use);
}
} // namespace

int main(int argc, char** argv)
{
    MountOptions options;
    try {
        options = parseMountArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const MountUsageError& usage) {
        std::fprintf(stderr, "mount.brelvaro: %s\n", usage.what());
        return usageError;
    }
    if (options.askedForHelp || options.askedForVersion) {
        std::fputs(options.askedForHelp ? mountUsageText().c_str() : "mount.brelvaro " BRELVARO_VERSION "\n", stdout);
        return 0;
    }
    // The mount table shows the device as named here; daemonising leaves the working directory.
    for (std::string* path : { &options.device, &options.mountPoint }) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(*path, error);
        if (!error)
            *path = absolute.lexically_normal().string();
    }
    installHostLog(options.foreground || options.verbose || ::isatty(STDERR_FILENO));

    try {
        refuseIfInUse(options.device);
        LoadedVolume volume(makeFileSystem(), options);
        // Removing hiberfil.sys loses a Windows session: the user hears of it.
        if ((!volume.isWritable() && !options.readOnly) || options.removeHibernationFile)
            showCollectedLog();
        else
            takeCollectedLog();
        return serveVolume(volume, options);
    } catch (const MountFailure& failure) {
        hostLogError(failure.what());
        showCollectedLog();
        return mountFailed;
    }
}
