/*
 * Names what a device holds, in German, from its first 512 bytes and, if those show no known file
 * system, from its partition table. The tests run from the specific to the general, and the first
 * match decides. Errors of type NTFSError while opening the volume or reading the table only make
 * the answer less exact; one from the first read goes to the caller.
 */
#include "tools/brelvaro-mkfs/DeviceContents.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/device/PartitionTable.h"
#include "extension/ntfs/BootSector.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::mkfscli {

namespace {
// Byte offsets within the first sector.
constexpr std::size_t oemNameAt = 3;
constexpr std::size_t fat32TypeAt = 82;
constexpr std::size_t bootSignatureAt = 510;

bool textAt(const device::Bytes& sector, std::size_t at, std::string_view text)
{
    // The size is tested first, so a short sector gives false instead of a read past its end: the
    // FAT32 text at 82 needs 90 bytes.
    return sector.size() >= at + text.size() && std::equal(text.begin(), text.end(), sector.begin() + std::ptrdiff_t(at));
}

std::string ntfsDescription(const std::shared_ptr<device::BlockDevice>& device)
{
    // The label is a courtesy: a volume the engine cannot open is still NTFS.
    try {
        ntfs::NTFSVolume volume(device);
        std::string name = volume.volumeName();
        return name.empty() ? "NTFS" : "NTFS „" + name + "“";
    } catch (const device::NTFSError&) {
        return "NTFS";
    }
}

std::string partitionDescription(device::BlockDevice& device, std::uint64_t deviceBytes)
{
    std::vector<device::Partition> partitions;
    try {
        partitions = device::readPartitions(device, deviceBytes);
    } catch (const device::NTFSError&) {
        return "unbekannt"; // a broken table says nothing reliable
    }
    if (partitions.empty())
        return "unbekannt";
    if (partitions.size() == 1)
        return "Partitionstabelle mit 1 Partition";
    return "Partitionstabelle mit " + std::to_string(partitions.size()) + " Partitionen";
}
} // namespace

std::string describeContents(const std::shared_ptr<device::BlockDevice>& device, std::uint64_t deviceBytes)
{
    if (deviceBytes < 512)
        return "unbekannt";
    device::Bytes boot = device->read(0, 512);
    // The bytes 55 AA on the disk read as 0xAA55 in little-endian order.
    const bool signed55AA = device::ByteView(boot).u16(bootSignatureAt) == 0xAA55;
    if (ntfs::BootSector::isNTFS(boot))
        return ntfsDescription(device);
    if (textAt(boot, oemNameAt, "EXFAT   "))
        return "exFAT";
    // The type text alone could be left over from other data, so the signature is required too.
    if (signed55AA && textAt(boot, fat32TypeAt, "FAT32   "))
        return "FAT32";
    // Comes last because a FAT or NTFS boot sector ends in the same signature as an MBR, and its
    // boot code could be taken for partition entries.
    return partitionDescription(*device, deviceBytes);
}

} // namespace brelvaro::mkfscli
