/*
 * Wraps the losetup, umount and sha256sum commands for tests that need a block device or a mount
 * point. Constructors set the resource up and destructors take it down, retrying for a while
 * because a device or mount can still be busy.
 */
#include "tests/fuse/ScopedLoop.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include "tests/fixtures/RunCommand.h"
#include "tests/fixtures/ScopedTempDir.h"

namespace {
// Without a separator find_first_of gives npos and the whole text is returned; empty output stays
// empty.
std::string firstWord(const std::string& text)
{
    std::size_t end = text.find_first_of(" \t\n");
    return text.substr(0, end);
}
} // namespace

ScopedLoop::ScopedLoop(const std::filesystem::path& image)
    : m_device(firstWord(runCommand("losetup -f --show " + shellQuoted(image.string()) + " 2>/dev/null").output))
{
}

ScopedLoop::~ScopedLoop()
{
    if (m_device.empty())
        return;
    // A daemon that was just unmounted may hold the device for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (runCommand("losetup -d " + shellQuoted(m_device) + " 2>/dev/null").exitStatus == 0)
            return;
        // Fifty attempts with 100 ms between them give the holder about five seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

SpareMountPoint::SpareMountPoint() : m_directory(makeTempDirectory("brelvaro-spare")), m_path(m_directory / "mnt")
{
    std::filesystem::create_directory(m_path);
}

SpareMountPoint::~SpareMountPoint()
{
    const std::string quoted = shellQuoted(m_path.string());
    // After a successful umount the loop asks again without waiting, so mounts stacked on one
    // another come off one by one.
    for (int attempt = 0; attempt < 20 && isMounted(); ++attempt) {
        if (runCommand("umount " + quoted + " 2>/dev/null").exitStatus != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The lazy unmount is the last resort, when the normal one did not succeed within the
    // attempts.
    if (isMounted())
        runCommand("umount -l " + quoted + " 2>/dev/null");
    std::error_code ignored;
    // This remove is not recursive, so it cannot delete files inside a mount that is still there.
    std::filesystem::remove(m_path, ignored);
    std::filesystem::remove(m_directory, ignored);
}

// A mounted file system has a device number of its own, so the mount point then differs from the
// directory it lies in.
bool SpareMountPoint::isMounted() const
{
    struct stat point {}, parent {};
    return ::stat(m_path.c_str(), &point) == 0 && ::stat(m_directory.c_str(), &parent) == 0
        && point.st_dev != parent.st_dev;
}

std::string sha256Of(const std::filesystem::path& file)
{
    return firstWord(runCommand("sha256sum " + shellQuoted(file.string())).output);
}
