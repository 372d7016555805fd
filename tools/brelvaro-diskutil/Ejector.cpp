#include "Ejector.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Descriptions.h"
#include "Identifier.h"
#include "MountTable.h"
#include "PartitionNodes.h"
#include "ToolError.h"
#include "Unmounter.h"

namespace fs = std::filesystem;

namespace brelvaro::diskutil {
namespace {
bool writeAttribute(const fs::path& file, const std::string& value)
{
    std::ofstream out(file);
    out << value;
    out.flush();
    return bool(out);
}
} // namespace

std::string Ejector::eject(const Disk& disk, const MountTable& mounts) const
{
    if (disk.protocol != "Disk Image" && disk.protocol != "USB" && disk.protocol != "Secure Digital" &&
        !disk.removable)
        throw ToolError::failed("„" + nameOf(disk) + "“ (" + disk.name + ") lässt sich nicht auswerfen.");
    std::vector<MountEntry> entries = mounts.mountsOf(devicePath(disk.name));
    for (const Partition& partition : disk.partitions) {
        for (const MountEntry& entry : mounts.mountsOf(devicePath(partition.name)))
            entries.push_back(entry);
    }
    Unmounter(false).unmount(entries);
    ::sync();
    if (disk.protocol == "Disk Image") {
        detachLoop(disk);
        waitForDetach(disk);
        return "„" + nameOf(disk) + "“ (" + disk.name + ") wurde ausgeworfen.";
    }
    if (disk.protocol == "Secure Digital")
        return "„" + nameOf(disk) + "“ kann entnommen werden.";
    removeScsiDevice(disk);
    return "„" + nameOf(disk) + "“ kann entnommen werden.";
}

void Ejector::detachLoop(const Disk& disk) const
{
    PartitionNodes nodes(devicePath(disk.name));
    for (const Partition& partition : disk.partitions) {
        if (!nodes.remove(partition.number))
            throw ToolError::failed("Die Partition „" + partition.name + "“ lässt sich nicht entfernen: " +
                                    std::strerror(errno));
    }
    if (::ioctl(nodes.descriptor(), LOOP_CLR_FD, 0) != 0)
        throw ToolError::failed("„" + disk.name + "“ lässt sich nicht lösen: " + std::strerror(errno));
}

// While another program has the device open, the kernel only marks it to
// be detached when that program closes it; the eject waits for that.
void Ejector::waitForDetach(const Disk& disk) const
{
    const fs::path backing = fs::path("/sys/block") / disk.name / "loop" / "backing_file";
    for (int attempt = 0; attempt < 100 && fs::exists(backing); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fs::exists(backing))
        throw ToolError::failed("„" + disk.name + "“ ist noch geöffnet und wird gelöst, sobald es frei ist.");
}

// The SCSI layer flushes the drive's cache and stops it when its device is
// deleted; the USB port of the drive is then switched off where it can be.
void Ejector::removeScsiDevice(const Disk& disk) const
{
    const fs::path block = "/sys/block/" + disk.name;
    std::error_code error;
    const fs::path device = fs::canonical(block / "device", error);
    if (error || !writeAttribute(device / "delete", "1"))
        throw ToolError::failed("„" + disk.name + "“ lässt sich nicht auswerfen.");
    for (fs::path at = device; at.has_relative_path() && at != "/sys/devices"; at = at.parent_path()) {
        if (fs::exists(at / "remove") && fs::exists(at / "idVendor")) {
            writeAttribute(at / "remove", "1");
            break;
        }
    }
}

} // namespace brelvaro::diskutil
