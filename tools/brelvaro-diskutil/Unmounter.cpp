#include "tools/brelvaro-diskutil/Unmounter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include "tools/brelvaro-diskutil/MountPoints.h"
#include "tools/brelvaro-diskutil/Process.h"
#include "tools/brelvaro-diskutil/ToolError.h"

namespace brelvaro::diskutil {
namespace {
bool isFuse(const MountEntry& entry) { return entry.type == "fuse" || entry.type == "fuseblk" || entry.type.rfind("fuse.", 0) == 0 || entry.type.rfind("fuseblk.", 0) == 0; }

// The kernel names a FUSE connection by its file system's device number.
void abortConnection(const MountEntry& entry)
{
    const std::string file = "/sys/fs/fuse/connections/" + std::to_string(entry.deviceMinor) + "/abort";
    std::ofstream(file) << "1";
}
} // namespace

bool Unmounter::waitUntilFree(const std::string& devicePath, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int fd = ::open(devicePath.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EBUSY || std::chrono::steady_clock::now() >= until)
            return errno != EBUSY;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Unmounter::unmount(const std::vector<MountEntry>& entries) const
{
    std::set<std::string> devices;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        unmountOne(*entry);
        if (entry->source.rfind("/dev/", 0) == 0)
            devices.insert(entry->source);
    }
    // A forced unmount does not wait for files still open on a detached
    // volume; it only gives an aborted driver a moment to let go.
    for (const std::string& device : devices) {
        if (!waitUntilFree(device, m_force ? std::chrono::seconds(2) : std::chrono::seconds(10)) && !m_force)
            throw ToolError::failed("„" + device + "“ ist nach dem Aushängen noch belegt.");
    }
    const MountPoints mountPoints;
    for (const MountEntry& entry : entries)
        mountPoints.release(entry.target);
}

void Unmounter::unmountOne(const MountEntry& entry) const
{
    if (!m_force) {
        if (runProgram({ "umount", entry.target }).status != 0)
            throw ToolError::failed("„" + entry.target + "“ konnte nicht ausgehängt werden.");
        return;
    }
    if (isFuse(entry))
        abortConnection(entry);
    if (::umount2(entry.target.c_str(), MNT_FORCE) == 0)
        return;
    // Still busy: detach it now; the kernel lets go when the last user does.
    if (::umount2(entry.target.c_str(), MNT_DETACH) != 0)
        throw ToolError::failed("„" + entry.target + "“ konnte nicht ausgehängt werden: " + std::strerror(errno));
}

} // namespace brelvaro::diskutil
