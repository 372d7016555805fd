/*
 * Formats a whole device as an empty FAT32 volume. The device and the arguments are checked and
 * the geometry computed before the first write, so a refused format leaves the device unchanged.
 * The helpers only build byte buffers from the geometry and the padded label; formatFAT32 alone
 * writes, in the order reserved sectors, both FATs, root directory. In each region that is zeroed,
 * the zeroing comes first, because it would wipe out the contents written there.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "extension/device/BlockDevice.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/format/FAT32Geometry.h"
#include "extension/format/FATFormatter.h"
#include "extension/format/ZeroWriter.h"

namespace brelvaro::format {

namespace {
constexpr std::size_t sectorBytes = FAT32Geometry::sectorBytes;
constexpr std::uint64_t minimumBytes = FATFormatter::fat32MinimumBytes;
constexpr std::uint64_t limitBytes = FATFormatter::fat32LimitBytes;

// Boot sector fields.
constexpr std::size_t jumpAt = 0;
constexpr std::size_t oemNameAt = 3;
constexpr std::size_t bytesPerSectorAt = 11;
constexpr std::size_t sectorsPerClusterAt = 13;
constexpr std::size_t reservedSectorsAt = 14;
constexpr std::size_t fatCountAt = 16;
constexpr std::size_t mediaAt = 21;
constexpr std::size_t sectorsPerTrackAt = 24;
constexpr std::size_t headsAt = 26;
constexpr std::size_t hiddenSectorsAt = 28;
constexpr std::size_t totalSectorsAt = 32;
constexpr std::size_t fatSectorsAt = 36;
constexpr std::size_t rootClusterAt = 44;
constexpr std::size_t fsInfoSectorAt = 48;
constexpr std::size_t backupBootSectorAt = 50;
constexpr std::size_t driveNumberAt = 64;
constexpr std::size_t extendedSignatureAt = 66;
constexpr std::size_t volumeIDAt = 67;
constexpr std::size_t volumeLabelAt = 71;
constexpr std::size_t fileSystemTypeAt = 82;
constexpr std::size_t bootSignatureAt = 510;

// FSInfo fields.
constexpr std::size_t leadSignatureAt = 0;
constexpr std::size_t structSignatureAt = 484;
constexpr std::size_t freeCountAt = 488;
constexpr std::size_t nextFreeAt = 492;
constexpr std::size_t trailSignatureAt = 508;

// The boot sector's label field and the name field of a directory entry are both this long, so one
// padded string serves both.
constexpr std::size_t labelBytes = 11;
constexpr std::uint16_t fsInfoSector = 1;
constexpr std::uint16_t backupBootSector = 6;
constexpr std::uint32_t rootCluster = 2;
constexpr std::uint32_t endOfChain = 0x0FFFFFFF;

// Overwrites bytes in place and adds no terminator; at + text.size() must stay within the buffer,
// which does not grow.
void putText(device::Bytes& buffer, std::size_t at, std::string_view text)
{
    std::copy(text.begin(), text.end(), buffer.begin() + std::ptrdiff_t(at));
}

device::Bytes bootSector(const FAT32Geometry& geometry, std::uint32_t hiddenSectors, std::uint32_t volumeID, const std::string& label)
{
    // Fields not set below stay zero. For the 16-bit sector total at offset 19 and the 16-bit FAT
    // size at 22, zero sends readers to the 32-bit fields at 32 and 36.
    device::Bytes sector(sectorBytes, 0);
    // A short jump of 0x58 (88) bytes, counted from offset 2, lands at offset 90, right behind the
    // type text at 82 to 89.
    const std::uint8_t jump[] = {0xEB, 0x58, 0x90};
    std::copy(std::begin(jump), std::end(jump), sector.begin() + jumpAt);
    putText(sector, oemNameAt, "MSWIN4.1");
    device::setU16(sector, std::uint16_t(sectorBytes), bytesPerSectorAt);
    // Fits one byte: FAT32Geometry::compute starts at 64 sectors per cluster at most and only
    // halves from there.
    sector[sectorsPerClusterAt] = std::uint8_t(geometry.sectorsPerCluster);
    device::setU16(sector, std::uint16_t(FAT32Geometry::reservedSectors), reservedSectorsAt);
    sector[fatCountAt] = 2;
    sector[mediaAt] = 0xF8;
    device::setU16(sector, 63, sectorsPerTrackAt);
    device::setU16(sector, 255, headsAt);
    device::setU32(sector, hiddenSectors, hiddenSectorsAt);
    device::setU32(sector, std::uint32_t(geometry.totalSectors), totalSectorsAt);
    device::setU32(sector, std::uint32_t(geometry.fatSectors), fatSectorsAt);
    device::setU32(sector, rootCluster, rootClusterAt);
    device::setU16(sector, fsInfoSector, fsInfoSectorAt);
    device::setU16(sector, backupBootSector, backupBootSectorAt);
    sector[driveNumberAt] = 0x80;
    // Marks the volume ID, label and type text that follow as present.
    sector[extendedSignatureAt] = 0x29;
    device::setU32(sector, volumeID, volumeIDAt);
    putText(sector, volumeLabelAt, label);
    putText(sector, fileSystemTypeAt, "FAT32   ");
    sector[bootSignatureAt] = 0x55;
    sector[bootSignatureAt + 1] = 0xAA;
    return sector;
}

device::Bytes fsInfo(const FAT32Geometry& geometry)
{
    device::Bytes sector(sectorBytes, 0);
    device::setU32(sector, 0x41615252, leadSignatureAt);
    device::setU32(sector, 0x61417272, structSignatureAt);
    device::setU32(sector, std::uint32_t(geometry.freeClusters()), freeCountAt);
    // Cluster 2 holds the root directory, so the search for free space starts at 3.
    device::setU32(sector, rootCluster + 1, nextFreeAt);
    device::setU32(sector, 0xAA550000, trailSignatureAt);
    return sector;
}

// The third sector of the boot area carries nothing but the end signature, at offset 508.
device::Bytes signatureSector()
{
    device::Bytes sector(sectorBytes, 0);
    device::setU32(sector, 0xAA550000, sectorBytes - 4);
    return sector;
}

// Entries 0, 1 and 2 of a FAT, 12 bytes in all. The order of the appends decides which cluster
// each value belongs to.
device::Bytes fatStart()
{
    device::Bytes entries;
    // The low byte repeats the media byte 0xF8 of the boot sector.
    device::appendU32(entries, 0x0FFFFFF8);
    device::appendU32(entries, endOfChain);
    device::appendU32(entries, endOfChain); // the root directory: a chain of one cluster
    return entries;
}

// The label entry takes the start of the cluster. The zeros behind it end the directory, so the
// whole cluster is built to keep old bytes from being read as entries.
device::Bytes rootDirectory(const FAT32Geometry& geometry, const std::string& label)
{
    device::Bytes cluster(geometry.clusterBytes(), 0);
    putText(cluster, 0, label);
    cluster[labelBytes] = 0x08; // volume label entry
    return cluster;
}
} // namespace

void FATFormatter::formatFAT32(device::BlockDevice& device, std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::string_view label,
                               std::uint32_t hiddenSectors, SerialSource& serials)
{
    if (!device.isWritable())
        throw device::NTFSError::readOnly();
    if (sectorSize != std::ptrdiff_t(sectorBytes))
        throw device::NTFSError::unsupported("FAT32 mit Sektorgröße " + std::to_string(sectorSize));
    if (totalBytes < minimumBytes)
        throw device::NTFSError::invalidArgument("FAT32 auf Laufwerken unter 64 MB");
    // Exactly 2 TiB is refused too: it has 4294967296 sectors, one more than the 32-bit total in
    // the boot sector can hold.
    if (totalBytes >= limitBytes)
        throw device::NTFSError::unsupported("FAT32 auf Laufwerken über 2 TB");
    FAT32Geometry geometry = FAT32Geometry::compute(totalBytes);

    std::uint32_t volumeID = std::uint32_t(serials.nextSerial());
    // The cleaned label has at most 11 bytes, so the resize only pads: "BACKUP" gets five spaces.
    std::string paddedLabel = cleanFATLabel(label);
    paddedLabel.resize(labelBytes, ' ');

    device::Bytes boot = bootSector(geometry, hiddenSectors, volumeID, paddedLabel);
    device::Bytes info = fsInfo(geometry);
    device::Bytes signature = signatureSector();

    writeZeros(device, 0, FAT32Geometry::reservedSectors * sectorBytes);
    device.write(boot, 0);
    device.write(info, 1 * sectorBytes);
    device.write(signature, 2 * sectorBytes);
    // The backup repeats sectors 0 to 2 at 6 to 8. These literals must agree with fsInfoSector and
    // backupBootSector, which the boot sector announces to readers.
    device.write(boot, 6 * sectorBytes);
    device.write(info, 7 * sectorBytes);
    device.write(signature, 8 * sectorBytes);

    device::Bytes entries = fatStart();
    for (unsigned fat = 0; fat < 2; ++fat) {
        // A zero entry means a free cluster, so the FAT is cleared to its full length before its
        // first three entries go in.
        writeZeros(device, geometry.fatOffsetBytes(fat), geometry.fatSectors * sectorBytes);
        device.write(entries, geometry.fatOffsetBytes(fat));
    }
    device.write(rootDirectory(geometry, paddedLabel), geometry.rootDirectoryOffsetBytes());
}

} // namespace brelvaro::format
