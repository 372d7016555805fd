// A block device is mounted as fuseblk, so that the kernel's unmount waits
// until the driver has put everything on the device: a driver killed right
// after umount returned (as when the device is pulled) leaves a clean volume
// whose directory entries are current.
#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fixtures/NTFSFixture.h"
#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"
#include "tests/fuse/BrelvaroMount.h"
#include "tests/fuse/PeerChecks.h"
#include "tests/fuse/ScopedLoop.h"

namespace {
constexpr int fileCount = 1000;

// The device numbers and the file-system type the mount table shows for
// the mount at path; empty when nothing is mounted there.
struct MountEntry {
    std::string numbers;
    std::string type;
};

MountEntry mountEntry(const std::filesystem::path& path)
{
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string id, parent, numbers, root, point;
        words >> id >> parent >> numbers >> root >> point;
        if (point != path.string())
            continue;
        std::istringstream rest(line.substr(line.find(" - ") + 3));
        std::string type;
        rest >> type;
        return {numbers, type};
    }
    return {};
}

std::string readLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(BlockDeviceUnmount, KillRightAfterUmountLeavesACurrentVolume)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for loop devices and block-device mounts";
    SKIP_WITHOUT_FUSE();
    SKIP_WITHOUT_NTFS_TOOLS();
    ScopedTempDir images("brelvaro-fuseblk");
    const std::filesystem::path image = images / "volume.img";
    makeNTFSImage(image, 64ull << 20);
    ScopedLoop loop(image);
    if (loop.device().empty())
        GTEST_SKIP() << "no loop device";

    BrelvaroMount mounted(loop.device());
    const MountEntry entry = mountEntry(mounted.path());
    EXPECT_EQ(entry.type, "fuseblk.brelvaro");
    // The mount's own readahead, not the device node's, is raised.
    EXPECT_EQ(readLine("/sys/class/bdi/" + entry.numbers + "-fuseblk/read_ahead_kb"), "1024");
    std::filesystem::create_directory(mounted / "viele");
    const std::string piece(1500, 'x');
    for (int index = 0; index < fileCount; ++index) {
        // Written in pieces after the create, so that the entry's size lags behind.
        std::ofstream out(mounted / "viele" / ("datei-" + std::to_string(index)), std::ios::binary);
        out << piece << std::flush << piece << std::flush << std::to_string(index);
    }
    CommandResult unmounted = runCommand("umount " + shellQuoted(mounted.path().string()) + " 2>&1");
    ASSERT_EQ(unmounted.exitStatus, 0) << unmounted.output;
    ::kill(mounted.hostProcess(), SIGKILL);
    mounted.unmount();

    EXPECT_TRUE(peersAndCheckerClean(loop.device()));
    CommandResult strict = runCommand(std::string(KELMSCAN_TOOL) + " check " + shellQuoted(loop.device())
                                      + " --strict-sizes 2>&1");
    EXPECT_EQ(strict.exitStatus, 0) << strict.output;
}
} // namespace
