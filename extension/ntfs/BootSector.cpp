/*
 * Translates between the raw boot sector and a struct that holds sizes in bytes. Cluster, record
 * and index block sizes are stored as one-byte codes, so small helpers convert each in both
 * directions. decode() fixes the sector size first, then the cluster size built on it, and only
 * then the record sizes, which may be counted in clusters. encode() starts from zeros and fills in
 * the fields.
 */
#include "extension/ntfs/BootSector.h"

#include <algorithm>
#include <bit>
#include <string>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::uint8_t jump[] = {0xEB, 0x52, 0x90};
constexpr std::string_view oemID = "NTFS    ";
constexpr std::uint8_t fixedDisk = 0xF8;
constexpr std::uint16_t sectorsPerTrack = 63;
constexpr std::uint16_t heads = 255;
constexpr std::uint32_t driveAndSignature = 0x00800080;
constexpr std::int64_t minimumRecordBytes = 512;
constexpr std::int64_t maximumRecordBytes = 1048576;

// Counts above 128 and sizes below one cluster (powers of two) are stored as
// the negated base-2 logarithm.
std::uint8_t negatedLog2(std::uint64_t value) { return std::uint8_t(-std::countr_zero(value)); }

// Returns 0 for a code that stands for no size. 0x08 means 8 sectors; 0xF4 means 2^(256 - 244) =
// 4096.
std::int64_t sectorsPerCluster(std::uint8_t code)
{
    if (code >= 1 && code <= 0x80)
        return code;
    // The lower bound limits the shift to 62, the largest that stays positive in a signed 64-bit
    // value.
    if (code >= 0xC2)
        return std::int64_t(1) << (256 - code);
    return 0;
}

// 128 is stored as it is, 256 as -8, which is 0xF8.
std::uint8_t sectorsPerClusterCode(std::uint64_t sectors)
{
    return sectors <= 128 ? std::uint8_t(sectors) : negatedLog2(sectors);
}

// Whole clusters, or the negated base-2 logarithm of the bytes.
std::int64_t recordBytes(std::int8_t code, std::int64_t clusterBytes)
{
    std::int64_t size;
    // With 4096-byte clusters, code 2 gives 8192 bytes, and code -10 (0xF6) gives 2^10 = 1024.
    if (code >= 1)
        size = code * clusterBytes;
    else
        size = -code > 63 ? 0 : std::int64_t(1) << -code;
    // Also catches the odd codes: 0 yields a size of 1, and anything below -63 was set to 0 to
    // avoid an oversized shift.
    if (size < minimumRecordBytes || size > maximumRecordBytes)
        throw device::NTFSError::corrupt("Eintragsgröße " + std::to_string(size));
    return size;
}

// With 4096-byte clusters, 8192 bytes become 2, while 1024 become -10, stored as 0xF6.
std::uint8_t recordSizeCode(std::int64_t bytes, std::int64_t clusterBytes)
{
    return bytes >= clusterBytes ? std::uint8_t(bytes / clusterBytes) : negatedLog2(std::uint64_t(bytes));
}
} // namespace

// Checks the length first, so a short or empty span is simply not NTFS.
bool BootSector::isNTFS(std::span<const std::uint8_t> sector)
{
    return sector.size() >= oemIDAt + oemID.size()
        && std::equal(oemID.begin(), oemID.end(), sector.begin() + oemIDAt);
}

BootSector BootSector::decode(std::span<const std::uint8_t> sector)
{
    if (!isNTFS(sector))
        throw device::NTFSError::notNTFS();
    device::ByteView view(sector);
    // The name check is satisfied with 11 bytes, but the fields read below reach to byte 80.
    view.need(0, bytes);
    BootSector boot;
    boot.bytesPerSector = view.u16(bytesPerSectorAt);
    if (boot.bytesPerSector != 512 && boot.bytesPerSector != 1024 && boot.bytesPerSector != 2048
        && boot.bytesPerSector != 4096)
        throw device::NTFSError::corrupt("Sektorgröße " + std::to_string(boot.bytesPerSector));
    // The code is unsigned here, while the record size codes below are read as signed bytes.
    const std::int64_t sectors = sectorsPerCluster(view.u8(sectorsPerClusterAt));
    if (sectors < 1)
        throw device::NTFSError::corrupt("Clustergröße 0");
    // Dividing the limit avoids multiplying first, which could overflow for sector counts up to
    // 2^62. With 512-byte sectors, 4096 per cluster is the most accepted.
    if (sectors > maximumClusterBytes / boot.bytesPerSector)
        throw device::NTFSError::corrupt("Clustergröße über 2 MiB");
    boot.clusterBytes = sectors * boot.bytesPerSector;
    boot.hiddenSectors = view.u32(hiddenSectorsAt);
    boot.totalSectors = view.u64(totalSectorsAt);
    boot.mftLCN = view.u64(mftLCNAt);
    boot.mirrorLCN = view.u64(mirrorLCNAt);
    // Needs clusterBytes already set, as positive codes count clusters.
    boot.mftRecordBytes = recordBytes(std::int8_t(view.u8(mftRecordSizeAt)), boot.clusterBytes);
    boot.indexBlockBytes = recordBytes(std::int8_t(view.u8(indexBlockSizeAt)), boot.clusterBytes);
    boot.serialNumber = view.u64(serialNumberAt);
    return boot;
}

device::Bytes BootSector::encode() const
{
    // Starts as zeros, so fields not set below, the boot code among them, read as zero.
    device::Bytes sector(bytesPerSector, 0);
    std::copy(std::begin(jump), std::end(jump), sector.begin() + jumpAt);
    std::copy(oemID.begin(), oemID.end(), sector.begin() + oemIDAt);
    device::setU16(sector, bytesPerSector, bytesPerSectorAt);
    sector[sectorsPerClusterAt] = sectorsPerClusterCode(std::uint64_t(clusterBytes / bytesPerSector));
    sector[mediaAt] = fixedDisk;
    device::setU16(sector, sectorsPerTrack, sectorsPerTrackAt);
    device::setU16(sector, heads, headsAt);
    device::setU32(sector, hiddenSectors, hiddenSectorsAt);
    device::setU32(sector, driveAndSignature, driveAndSignatureAt);
    device::setU64(sector, totalSectors, totalSectorsAt);
    device::setU64(sector, mftLCN, mftLCNAt);
    device::setU64(sector, mirrorLCN, mirrorLCNAt);
    // A size below one cluster must be a power of two, since only its trailing zero bits are
    // stored.
    sector[mftRecordSizeAt] = recordSizeCode(mftRecordBytes, clusterBytes);
    sector[indexBlockSizeAt] = recordSizeCode(indexBlockBytes, clusterBytes);
    device::setU64(sector, serialNumber, serialNumberAt);
    // Stays at offset 510 for larger sectors too, not at the sector's end; decode() does not
    // examine it.
    sector[signatureAt] = 0x55;
    sector[signatureAt + 1] = 0xAA;
    return sector;
}

} // namespace brelvaro::ntfs
