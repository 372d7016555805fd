/*
 * Assembles an exFAT boot region in memory and computes the checksums that protect it and the
 * up-case table. exFATBootRegion() places the main boot sector first, then marks the extended boot
 * sectors, and only then sums the result to fill the last sector. Nothing is written to a device
 * here; the formatter writes the returned bytes twice.
 */
#include "extension/format/ExFATBootRegion.h"

#include <algorithm>
#include <bit>

#include "extension/device/ByteWriter.h"
#include "extension/format/ExFATGeometry.h"

namespace brelvaro::format {

namespace {
// Main boot sector fields.
constexpr std::size_t jumpAt = 0;
constexpr std::size_t fileSystemNameAt = 3;
constexpr std::size_t partitionOffsetAt = 64;
constexpr std::size_t volumeLengthAt = 72;
constexpr std::size_t fatOffsetAt = 80;
constexpr std::size_t fatLengthAt = 84;
constexpr std::size_t heapOffsetAt = 88;
constexpr std::size_t clusterCountAt = 92;
constexpr std::size_t rootClusterAt = 96;
constexpr std::size_t serialAt = 100;
constexpr std::size_t revisionAt = 104;
constexpr std::size_t volumeFlagsAt = 106;
constexpr std::size_t sectorShiftAt = 108;
constexpr std::size_t clusterShiftAt = 109;
constexpr std::size_t fatCountAt = 110;
constexpr std::size_t driveSelectAt = 111;
constexpr std::size_t percentInUseAt = 112;
constexpr std::size_t bootSignatureAt = 510;

constexpr std::size_t extendedBootSectors = 8;
constexpr std::size_t checksummedSectors = 11;
// Sectors count from 0, so the checksum sector directly follows the eleven sectors it covers, 0 to
// 10.
constexpr std::size_t checksumSector = 11;

// Rotates right by one bit, then adds the byte modulo 2^32, so the order of the bytes matters.
// From checksum 1 and byte 2 comes 0x80000000 + 2 = 0x80000002.
std::uint32_t checksumStep(std::uint32_t checksum, std::uint8_t byte)
{
    return std::rotr(checksum, 1) + byte;
}

device::Bytes mainBootSector(const ExFATGeometry& g, std::uint64_t partitionOffset, std::uint32_t serial)
{
    device::Bytes sector(g.sectorBytes, 0);
    const std::uint8_t jump[] = {0xEB, 0x76, 0x90};
    std::copy(std::begin(jump), std::end(jump), sector.begin() + jumpAt);
    const char name[] = "EXFAT   ";
    std::copy(name, name + 8, sector.begin() + fileSystemNameAt);
    device::setU64(sector, partitionOffset, partitionOffsetAt);
    device::setU64(sector, g.volumeSectors, volumeLengthAt);
    device::setU32(sector, std::uint32_t(g.fatOffset), fatOffsetAt);
    device::setU32(sector, std::uint32_t(g.fatLength), fatLengthAt);
    device::setU32(sector, std::uint32_t(g.heapOffset), heapOffsetAt);
    device::setU32(sector, std::uint32_t(g.clusterCount), clusterCountAt);
    device::setU32(sector, std::uint32_t(g.rootCluster), rootClusterAt);
    device::setU32(sector, serial, serialAt);
    device::setU16(sector, 0x0100, revisionAt);
    device::setU16(sector, 0, volumeFlagsAt);
    // Sizes are stored as base-2 logarithms. Counting trailing zeros gives these only for powers
    // of two: 512 yields 9, and 8 sectors per cluster yield 3.
    sector[sectorShiftAt] = std::uint8_t(std::countr_zero(g.sectorBytes));
    sector[clusterShiftAt] = std::uint8_t(std::countr_zero(g.sectorsPerCluster));
    sector[fatCountAt] = 1;
    sector[driveSelectAt] = 0x80;
    sector[percentInUseAt] = std::uint8_t(g.percentInUse());
    // The signature stays at bytes 510 and 511 even when sectors are 4096 bytes long.
    sector[bootSignatureAt] = 0x55;
    sector[bootSignatureAt + 1] = 0xAA;
    return sector;
}
} // namespace

device::Bytes exFATBootRegion(const ExFATGeometry& geometry, std::uint64_t partitionOffset, std::uint32_t serial)
{
    const std::size_t sectorBytes = geometry.sectorBytes;
    device::Bytes region(ExFATGeometry::bootRegionSectors * sectorBytes, 0);
    device::Bytes boot = mainBootSector(geometry, partitionOffset, serial);
    std::copy(boot.begin(), boot.end(), region.begin());
    // Each extended boot sector carries its signature in its last four bytes; for sector 1 of 512
    // bytes that is offset 1020.
    for (std::size_t sector = 1; sector <= extendedBootSectors; ++sector)
        device::setU32(region, 0xAA550000, (sector + 1) * sectorBytes - 4);
    // Sectors 9 (OEM parameters) and 10 (reserved) stay zero.
    std::uint32_t checksum = exFATBootChecksum(region, sectorBytes);
    // The checksum is repeated through the whole sector, 128 times for 512 bytes. Any change to
    // sectors 0 to 10 must come before it is computed, or the region will not match.
    for (std::size_t at = checksumSector * sectorBytes; at < region.size(); at += 4)
        device::setU32(region, checksum, at);
    return region;
}

std::uint32_t exFATBootChecksum(std::span<const std::uint8_t> region, std::size_t sectorBytes)
{
    std::uint32_t checksum = 0;
    for (std::size_t at = 0; at < checksummedSectors * sectorBytes; ++at) {
        // These offsets count from the start of the region, so only the main boot sector has bytes
        // left out. A skipped byte does not rotate the checksum either.
        if (at == volumeFlagsAt || at == volumeFlagsAt + 1 || at == percentInUseAt)
            continue;
        checksum = checksumStep(checksum, region[at]);
    }
    return checksum;
}

// Leaves nothing out, so the caller must pass the table without padding: even zero bytes rotate
// the sum. The formatter calls this before it extends the table to whole clusters.
std::uint32_t exFATTableChecksum(std::span<const std::uint8_t> bytes)
{
    std::uint32_t checksum = 0;
    for (std::uint8_t byte : bytes)
        checksum = checksumStep(checksum, byte);
    return checksum;
}

} // namespace brelvaro::format
