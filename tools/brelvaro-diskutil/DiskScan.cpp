#include "tools/brelvaro-diskutil/DiskScan.h"

#include <algorithm>

#include "tools/brelvaro-diskutil/ContentProbe.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/PartitionTypes.h"
#include "tools/common/KernelText.h"

namespace fs = std::filesystem;

namespace brelvaro::diskutil {
namespace {
std::string attribute(const fs::path& file)
{
    std::string text = toolsupport::readKernelText(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    const std::size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::uint64_t number(const fs::path& file)
{
    try {
        return std::stoull(attribute(file));
    } catch (...) {
        return 0;
    }
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The bus, from where the device sits in the sysfs device tree.
std::string protocolOf(const std::string& name, const std::string& devicePath)
{
    if (startsWith(name, "loop"))
        return "Disk Image";
    if (contains(devicePath, "/usb"))
        return "USB";
    if (startsWith(name, "mmcblk") || contains(devicePath, "/mmc_host/"))
        return "Secure Digital";
    if (startsWith(name, "nvme") || contains(devicePath, "/nvme/"))
        return "NVMe";
    if (contains(devicePath, "/ata"))
        return "SATA";
    if (contains(devicePath, "/virtio"))
        return "VirtIO";
    return {};
}
} // namespace

bool naturalLess(const std::string& left, const std::string& right)
{
    std::size_t i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        const bool leftDigit = std::isdigit(static_cast<unsigned char>(left[i]));
        const bool rightDigit = std::isdigit(static_cast<unsigned char>(right[j]));
        if (leftDigit && rightDigit) {
            std::size_t iEnd = left.find_first_not_of("0123456789", i);
            std::size_t jEnd = right.find_first_not_of("0123456789", j);
            iEnd = iEnd == std::string::npos ? left.size() : iEnd;
            jEnd = jEnd == std::string::npos ? right.size() : jEnd;
            const std::string a = left.substr(i, iEnd - i), b = right.substr(j, jEnd - j);
            if (a.size() != b.size())
                return a.size() < b.size();
            if (a != b)
                return a < b;
            i = iEnd;
            j = jEnd;
        } else {
            if (left[i] != right[j])
                return left[i] < right[j];
            ++i;
            ++j;
        }
    }
    return left.size() - i < right.size() - j;
}

DiskScan::DiskScan(const ContentProbe& probe, fs::path sysBlock) : m_probe(probe), m_sysBlock(std::move(sysBlock)) {}

bool DiskScan::listed(const std::string& name) const
{
    if (!validIdentifier(name))
        return false;
    for (const char* prefix : { "ram", "zram", "dm-", "md" }) {
        if (startsWith(name, prefix))
            return false;
    }
    if (startsWith(name, "mmcblk") && (contains(name, "boot") || contains(name, "rpmb")))
        return false;
    const fs::path directory = m_sysBlock / name;
    if (startsWith(name, "loop") && attribute(directory / "loop" / "backing_file").empty())
        return false;
    // No medium: an empty card reader or optical drive.
    return number(directory / "size") > 0;
}

std::vector<Disk> DiskScan::disks() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_sysBlock, error)) {
        std::string name = entry.path().filename().string();
        if (listed(name))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), naturalLess);
    std::vector<Disk> result;
    result.reserve(names.size());
    for (const std::string& name : names)
        result.push_back(read(name));
    return result;
}

std::optional<Disk> DiskScan::disk(const std::string& name) const
{
    std::error_code error;
    if (!listed(name) || !fs::is_directory(m_sysBlock / name, error))
        return std::nullopt;
    return read(name);
}

std::optional<Disk> DiskScan::diskHolding(const std::string& name) const
{
    if (!validIdentifier(name))
        return std::nullopt;
    if (std::optional<Disk> whole = disk(name))
        return whole;
    // A partition's sysfs entry lies inside its disk's directory.
    std::error_code error;
    const fs::path real = fs::canonical("/sys/class/block/" + name, error);
    if (error || !fs::exists(real / "partition"))
        return std::nullopt;
    return disk(real.parent_path().filename().string());
}

Disk DiskScan::read(const std::string& name) const
{
    Disk disk;
    disk.name = name;
    const fs::path directory = m_sysBlock / name;
    disk.sizeBytes = number(directory / "size") * 512;
    disk.logicalBlockBytes = std::uint32_t(std::max<std::uint64_t>(512, number(directory / "queue" / "logical_block_size")));
    disk.readOnly = number(directory / "ro") != 0;
    readHardware(disk);
    readPartitions(disk);
    std::vector<ContentProbe::Extent> extents;
    for (const Partition& partition : disk.partitions)
        extents.push_back({ partition.name, partition.number });
    ContentProbe::DiskAnswer answer = m_probe.probeDisk(name, extents);
    disk.content = answer.content;
    for (Partition& partition : disk.partitions)
        partition.content = answer.partitions[partition.name];
    // Extended MBR containers are bookkeeping, not volumes.
    std::erase_if(disk.partitions, [&](const Partition& partition) {
        return !partition.content.partitionType.empty() &&
               !partitionContent(disk.content.tableType, partition.content.partitionType);
    });
    return disk;
}

void DiskScan::readHardware(Disk& disk) const
{
    const fs::path directory = m_sysBlock / disk.name;
    std::error_code error;
    const std::string devicePath = fs::canonical(directory, error).string();
    disk.protocol = protocolOf(disk.name, devicePath);
    disk.removable = number(directory / "removable") != 0;
    if (disk.protocol == "Disk Image") {
        disk.backingFile = attribute(directory / "loop" / "backing_file");
        disk.guid = disk.backingFile;
        disk.mediaName = fs::path(disk.backingFile).filename().string();
        disk.internal = false;
        disk.ejectable = true;
        return;
    }
    const fs::path device = directory / "device";
    disk.vendor = attribute(device / "vendor");
    disk.model = attribute(device / "model");
    if (disk.protocol == "Secure Digital") {
        disk.model = attribute(device / "name");
        // The chip soldered in is eMMC; a card in a reader is SD.
        if (attribute(device / "type") == "SD")
            disk.removable = true;
    }
    for (const fs::path& file : { directory / "wwid", device / "wwid", directory / "serial", device / "serial" }) {
        disk.guid = attribute(file);
        if (!disk.guid.empty())
            break;
    }
    const bool external = disk.protocol == "USB" || disk.removable;
    disk.internal = !(disk.protocol == "USB");
    disk.ejectable = external;
}

void DiskScan::readPartitions(Disk& disk) const
{
    const fs::path directory = m_sysBlock / disk.name;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        const fs::path child = entry.path();
        if (!fs::exists(child / "partition"))
            continue;
        Partition partition;
        partition.name = child.filename().string();
        if (!validIdentifier(partition.name))
            continue;
        partition.number = unsigned(number(child / "partition"));
        partition.startSectors = number(child / "start");
        partition.sizeBytes = number(child / "size") * 512;
        partition.readOnly = number(child / "ro") != 0;
        disk.partitions.push_back(std::move(partition));
    }
    std::sort(disk.partitions.begin(), disk.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.number < b.number; });
}

} // namespace brelvaro::diskutil
