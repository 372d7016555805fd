#pragma once
// The disks of the machine as the disk manager lists them, read from sysfs
// (/sys/block) and completed by a ContentProbe. Left out: loop devices with
// nothing attached, RAM disks, zram, device-mapper and RAID devices, drives
// without a medium, the boot and RPMB areas of eMMC chips.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/brelvaro-diskutil/BlockDevice.h"

namespace brelvaro::diskutil {

class ContentProbe;

class DiskScan {
public:
    explicit DiskScan(const ContentProbe& probe, std::filesystem::path sysBlock = "/sys/block");

    // Every listed disk, sorted by kernel name (numbers in their order).
    std::vector<Disk> disks() const;
    // One listed disk by its kernel name.
    std::optional<Disk> disk(const std::string& name) const;
    // The listed disk that is name or has a partition called name.
    std::optional<Disk> diskHolding(const std::string& name) const;

private:
    bool listed(const std::string& name) const;
    Disk read(const std::string& name) const;
    void readHardware(Disk& disk) const;
    void readPartitions(Disk& disk) const;

    const ContentProbe& m_probe;
    std::filesystem::path m_sysBlock;
};

// Kernel names in natural order: loop2 before loop10.
bool naturalLess(const std::string& left, const std::string& right);

} // namespace brelvaro::diskutil
