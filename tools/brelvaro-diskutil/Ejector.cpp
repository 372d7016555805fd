#include "tools/brelvaro-diskutil/Ejector.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/loop.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/brelvaro-diskutil/Descriptions.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/MountTable.h"
#include "tools/brelvaro-diskutil/PartitionNodes.h"
#include "tools/brelvaro-diskutil/ToolError.h"
#include "tools/brelvaro-diskutil/Unmounter.h"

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

// The medium is ejected where the drive can (START STOP UNIT with LoEj: card
// readers, optical drives; a plain stick just ignores it); the SCSI layer
// then flushes the drive's cache and stops it when its device is deleted,
// and the drive's USB port is switched off where it can be.
void Ejector::removeScsiDevice(const Disk& disk) const
{
    if (const int fd = ::open(devicePath(disk.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        unsigned char command[6] = { 0x1B, 0, 0, 0, 0x02, 0 };
        unsigned char sense[32] = {};
        sg_io_hdr_t request {};
        request.interface_id = 'S';
        request.cmd_len = sizeof command;
        request.cmdp = command;
        request.dxfer_direction = SG_DXFER_NONE;
        request.mx_sb_len = sizeof sense;
        request.sbp = sense;
        request.timeout = 10000;
        ::ioctl(fd, SG_IO, &request);
        ::close(fd);
    }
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
