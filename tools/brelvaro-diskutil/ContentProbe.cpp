#include "tools/brelvaro-diskutil/ContentProbe.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libudev.h>
#include <memory>
#include <unistd.h>

#include "tools/brelvaro-diskutil/Identifier.h"

namespace brelvaro::diskutil {
namespace {
struct ProbeFree {
    void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

struct DeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevDevice = std::unique_ptr<udev_device, DeviceUnref>;

std::string property(udev_device* device, const char* key)
{
    const char* value = udev_device_get_property_value(device, key);
    return value ? value : "";
}

std::string lookup(blkid_probe probe, const char* key)
{
    const char* value = nullptr;
    std::size_t length = 0;
    if (blkid_probe_lookup_value(probe, key, &value, &length) != 0 || !value)
        return {};
    return std::string(value, length > 0 && value[length - 1] == '\0' ? length - 1 : length);
}

std::string mbrTypeText(int type)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    if (type >= 16)
        text += digits[(type >> 4) & 15];
    return text + digits[type & 15];
}

constexpr const char* unlistedTypes[] = {
    "zfs_member", "linux_raid_member", "ddf_raid_member", "isw_raid_member", "lsi_mega_raid_member",
    "via_raid_member", "silicon_medley_raid_member", "nvidia_raid_member", "promise_fasttrack_raid_member",
    "hpt45x_raid_member", "hpt37x_raid_member", "adaptec_raid_member", "jmicron_raid_member", nullptr,
};

// Probes read a few scattered sectors; readahead would fetch far more around each.
int openDevice(const std::string& name)
{
    const int fd = ::open(devicePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return fd;
}

// The table's entry types by partition number; sets tableType when there is a table.
std::map<unsigned, std::string> readTable(int fd, DeviceContent& disk)
{
    std::map<unsigned, std::string> types;
    Probe probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0)
        return types;
    blkid_probe_enable_superblocks(probe.get(), 0);
    blkid_probe_enable_partitions(probe.get(), 1);
    if (blkid_do_safeprobe(probe.get()) != 0)
        return types;
    disk.tableType = lookup(probe.get(), "PTTYPE");
    blkid_partlist list = disk.tableType.empty() ? nullptr : blkid_probe_get_partitions(probe.get());
    if (!list)
        return types;
    const int count = blkid_partlist_numof_partitions(list);
    for (int index = 0; index < count; ++index) {
        blkid_partition partition = blkid_partlist_get_partition(list, index);
        const int number = blkid_partition_get_partno(partition);
        const char* guid = blkid_partition_get_type_string(partition);
        if (number > 0)
            types[unsigned(number)] = guid ? guid : mbrTypeText(blkid_partition_get_type(partition));
    }
    return types;
}
} // namespace

ContentProbe::ContentProbe() : m_udev(udev_new()) {}

ContentProbe::~ContentProbe()
{
    if (m_udev)
        udev_unref(m_udev);
}

// The database has an entry only for devices udevd has processed; a
// device it has not seen (or a machine without udevd) is probed instead.
bool ContentProbe::fromDatabase(const std::string& name, DeviceContent& content) const
{
    if (!m_udev)
        return false;
    UdevDevice device(udev_device_new_from_subsystem_sysname(m_udev, "block", name.c_str()));
    if (!device || !udev_device_get_is_initialized(device.get()))
        return false;
    content.tableType = property(device.get(), "ID_PART_TABLE_TYPE");
    const std::string usage = property(device.get(), "ID_FS_USAGE");
    if (usage == "filesystem" || usage == "other") {
        content.fileSystem = property(device.get(), "ID_FS_TYPE");
        content.fileSystemVersion = property(device.get(), "ID_FS_VERSION");
        content.label = property(device.get(), "ID_FS_LABEL");
    }
    content.partitionType = property(device.get(), "ID_PART_ENTRY_TYPE");
    return true;
}

DeviceContent ContentProbe::fileSystemAt(int fd)
{
    DeviceContent content;
    Probe probe(blkid_new_probe());
    if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0)
        return content;
    blkid_probe_enable_partitions(probe.get(), 0);
    blkid_probe_enable_superblocks(probe.get(), 1);
    // Members of RAID sets and ZFS pools have no volume kind, and their
    // signatures lie at the end of the device or in large labels.
    blkid_probe_filter_superblocks_type(probe.get(), BLKID_FLTR_NOTIN, const_cast<char**>(unlistedTypes));
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION |
                                                       BLKID_SUBLKS_USAGE);
    if (blkid_do_safeprobe(probe.get()) != 0)
        return content;
    const std::string usage = lookup(probe.get(), "USAGE");
    if (usage == "filesystem" || usage == "other") {
        content.fileSystem = lookup(probe.get(), "TYPE");
        content.fileSystemVersion = lookup(probe.get(), "VERSION");
        content.label = lookup(probe.get(), "LABEL");
    }
    return content;
}

ContentProbe::DiskAnswer ContentProbe::probeDisk(const std::string& name, const std::vector<Extent>& partitions) const
{
    DiskAnswer answer;
    if (fromDatabase(name, answer.content)) {
        answer.content.partitionType.clear();
        for (const Extent& partition : partitions)
            answer.partitions[partition.name] = probePartition(partition.name);
        return answer;
    }
    const int fd = openDevice(name);
    if (fd < 0)
        return answer;
    const std::map<unsigned, std::string> types = readTable(fd, answer.content);
    if (answer.content.tableType.empty())
        answer.content = fileSystemAt(fd);
    ::close(fd);
    for (const Extent& partition : partitions) {
        DeviceContent content = probeFileSystem(partition.name);
        if (auto type = types.find(partition.number); type != types.end())
            content.partitionType = type->second;
        answer.partitions[partition.name] = std::move(content);
    }
    return answer;
}

DeviceContent ContentProbe::probePartition(const std::string& name) const
{
    DeviceContent content;
    if (fromDatabase(name, content))
        return content;
    return probeFileSystem(name);
}

DeviceContent ContentProbe::probeFileSystem(const std::string& name)
{
    const int fd = openDevice(name);
    if (fd < 0)
        return {};
    DeviceContent content = fileSystemAt(fd);
    ::close(fd);
    return content;
}

} // namespace brelvaro::diskutil
