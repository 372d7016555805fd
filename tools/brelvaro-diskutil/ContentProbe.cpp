#include "ContentProbe.h"

#include <blkid/blkid.h>
#include <libudev.h>
#include <memory>

#include "Identifier.h"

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

Probe openProbe(const std::string& name, bool partitions)
{
    Probe probe(blkid_new_probe_from_filename(devicePath(name).c_str()));
    if (!probe)
        return probe;
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(),
                                      BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
    blkid_probe_enable_partitions(probe.get(), partitions ? 1 : 0);
    return probe;
}

void readFileSystem(blkid_probe probe, DeviceContent& content)
{
    if (lookup(probe, "USAGE") == "filesystem" || lookup(probe, "USAGE") == "other") {
        content.fileSystem = lookup(probe, "TYPE");
        content.fileSystemVersion = lookup(probe, "VERSION");
        content.label = lookup(probe, "LABEL");
    }
}

std::string mbrTypeText(int type)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    if (type >= 16)
        text += digits[(type >> 4) & 15];
    return text + digits[type & 15];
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

ContentProbe::DiskAnswer ContentProbe::probeDisk(const std::string& name) const
{
    DiskAnswer answer;
    if (fromDatabase(name, answer.content)) {
        answer.content.partitionType.clear();
        return answer;
    }
    Probe probe = openProbe(name, true);
    if (!probe)
        return answer;
    if (blkid_do_safeprobe(probe.get()) != 0)
        return answer;
    answer.content.tableType = lookup(probe.get(), "PTTYPE");
    if (answer.content.tableType.empty())
        readFileSystem(probe.get(), answer.content);
    blkid_partlist list = blkid_probe_get_partitions(probe.get());
    if (!list)
        return answer;
    const int count = blkid_partlist_numof_partitions(list);
    for (int index = 0; index < count; ++index) {
        blkid_partition partition = blkid_partlist_get_partition(list, index);
        const int number = blkid_partition_get_partno(partition);
        if (number <= 0)
            continue;
        const char* guid = blkid_partition_get_type_string(partition);
        answer.partitionTypes[unsigned(number)] = guid ? guid : mbrTypeText(blkid_partition_get_type(partition));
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
    DeviceContent content;
    Probe probe = openProbe(name, false);
    if (probe && blkid_do_safeprobe(probe.get()) == 0)
        readFileSystem(probe.get(), content);
    return content;
}

} // namespace brelvaro::diskutil
