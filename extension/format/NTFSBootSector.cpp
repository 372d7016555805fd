/*
 * Assembles the NTFS boot sector in memory from a finished layout; writing it is the caller's job.
 * Positions and totals are copied as they are, while sizes that must fit one byte are stored
 * either as a plain count or as a negated logarithm.
 */
#include "format/NTFSBootSector.h"

#include <algorithm>
#include <bit>

#include "device/ByteWriter.h"
#include "format/NTFSLayout.h"

namespace {
namespace BootField {
constexpr std::size_t jump = 0;
constexpr std::size_t oemID = 3;
constexpr std::size_t bytesPerSector = 11;
constexpr std::size_t sectorsPerCluster = 13;
constexpr std::size_t media = 21;
constexpr std::size_t sectorsPerTrack = 24;
constexpr std::size_t heads = 26;
constexpr std::size_t hiddenSectors = 28;
constexpr std::size_t driveAndSignature = 36;
constexpr std::size_t totalSectors = 40;
constexpr std::size_t mftLCN = 48;
constexpr std::size_t mirrorLCN = 56;
constexpr std::size_t clustersPerMFTRecord = 64;
constexpr std::size_t clustersPerIndexBlock = 68;
constexpr std::size_t serialNumber = 72;
constexpr std::size_t signature = 510;
} // namespace BootField

constexpr std::uint8_t fixedDisk = 0xF8;
// Gives the bytes 80 00 80 00 on disk, as the value is stored low byte first.
constexpr std::uint32_t driveAndSignatureValue = 0x00800080;

// Counts above 128 and sizes below one cluster (powers of two) are stored as
// the negated base-2 logarithm.
std::uint8_t negatedLog2(std::uint64_t value) { return std::uint8_t(-std::countr_zero(value)); }
} // namespace

// The buffer is as long as the volume's sector, but every field, the signature included, keeps its
// offset with larger sectors too.
Bytes ntfsBootSector(const NTFSLayout& layout, std::uint32_t hiddenSectors, std::uint64_t serialNumber)
{
    Bytes sector(layout.sectorBytes, 0);
    const std::uint8_t jump[] = {0xEB, 0x52, 0x90};
    std::copy(std::begin(jump), std::end(jump), sector.begin() + BootField::jump);
    std::copy_n("NTFS    ", 8, sector.begin() + BootField::oemID);
    setU16(sector, std::uint16_t(layout.sectorBytes), BootField::bytesPerSector);
    const std::uint64_t sectorsPerCluster = layout.clusterBytes / layout.sectorBytes;
    // Clusters of 2 MiB on 512-byte sectors hold 4096 sectors, or 2 to the 12th, stored as -12,
    // which is 0xF4.
    sector[BootField::sectorsPerCluster] =
        sectorsPerCluster <= 128 ? std::uint8_t(sectorsPerCluster) : negatedLog2(sectorsPerCluster);
    sector[BootField::media] = fixedDisk;
    setU16(sector, 63, BootField::sectorsPerTrack);
    setU16(sector, 255, BootField::heads);
    setU32(sector, hiddenSectors, BootField::hiddenSectors);
    setU32(sector, driveAndSignatureValue, BootField::driveAndSignature);
    // The layout has already left out the last sector, which holds the backup of this one.
    setU64(sector, layout.totalSectors, BootField::totalSectors);
    setU64(sector, NTFSLayout::mftLCN, BootField::mftLCN);
    setU64(sector, layout.mirrorLCN, BootField::mirrorLCN);
    // Clusters are at least 4096 bytes, so a 1 KiB record is always below one cluster: -10, stored
    // as 0xF6.
    sector[BootField::clustersPerMFTRecord] = negatedLog2(NTFSLayout::mftRecordBytes);
    // A block of exactly one cluster is stored as the count 1, any other as the logarithm of its
    // size in bytes.
    sector[BootField::clustersPerIndexBlock] = layout.clusterBytes == NTFSLayout::indexBlockBytes
                                                   ? 1
                                                   : negatedLog2(NTFSLayout::indexBlockBytes);
    setU64(sector, serialNumber, BootField::serialNumber);
    sector[BootField::signature] = 0x55;
    sector[BootField::signature + 1] = 0xAA;
    return sector;
}
