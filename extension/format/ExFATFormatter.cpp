#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "extension/device/BlockDevice.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/format/ExFATBootRegion.h"
#include "extension/format/ExFATGeometry.h"
#include "extension/format/FATFormatter.h"
#include "extension/format/UpcaseTable.h"

namespace brelvaro::format {

namespace {
constexpr std::uint64_t minimumBytes = FATFormatter::exFATMinimumBytes;
constexpr std::uint32_t endOfChain = 0xFFFFFFFF;

// Directory entries of the root directory.
constexpr std::size_t entryBytes = 32;
constexpr std::size_t labelEntryAt = 0;
constexpr std::size_t bitmapEntryAt = 32;
constexpr std::size_t upcaseEntryAt = 64;
constexpr std::size_t entryLabelLengthAt = 1;
constexpr std::size_t entryLabelAt = 2;
constexpr std::size_t entryTableChecksumAt = 4;
constexpr std::size_t entryFirstClusterAt = 20;
constexpr std::size_t entryDataLengthAt = 24;
constexpr std::uint8_t labelEntry = 0x83;
constexpr std::uint8_t emptyLabelEntry = 0x03;
constexpr std::uint8_t bitmapEntry = 0x81;
constexpr std::uint8_t upcaseEntry = 0x82;

// Pieces in which areas to be cleared are read and, where needed, zeroed.
constexpr std::size_t clearPieceBytes = 65536;

// Zeros [position, position + count) of the device, writing only the pieces
// that do not hold zeros already: on a fresh or wiped device the area costs
// reads alone, and the final flush has nothing to push for it (writing the
// zeros made the flush most of the format's time).
void clearArea(device::BlockDevice& device, std::uint64_t position, std::uint64_t count)
{
    static const device::Bytes zeros(clearPieceBytes, 0);
    device::Bytes held(clearPieceBytes);
    while (count > 0) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(count, clearPieceBytes));
        std::span<std::uint8_t> bytes(held.data(), piece);
        device.readInto(position, bytes);
        if (std::memcmp(bytes.data(), zeros.data(), piece) != 0)
            device.write(std::span<const std::uint8_t>(zeros.data(), piece), position);
        position += piece;
        count -= piece;
    }
}

// Puts bytes at position: the whole sectors up to the last one that is not
// zero are written, the zeros after them only cleared where needed.
void writeLeading(device::BlockDevice& device, const device::Bytes& bytes, std::uint64_t position, std::uint64_t sectorBytes)
{
    auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t byte) { return byte != 0; });
    const std::size_t used = std::size_t(bytes.rend() - last);
    const std::size_t written = std::min(bytes.size(), std::size_t((used + sectorBytes - 1) / sectorBytes * sectorBytes));
    device.write(std::span<const std::uint8_t>(bytes.data(), written), position);
    clearArea(device, position + written, bytes.size() - written);
}

// The FAT's first sector: the two reserved entries, then one chain for the
// bitmap, one for the up-case table and the root directory's single cluster,
// zeros after them (a whole sector, so the device writes it without reading).
device::Bytes fatEntries(const ExFATGeometry& g)
{
    device::Bytes entries;
    device::appendU32(entries, 0xFFFFFFF8);
    device::appendU32(entries, endOfChain);
    auto appendChain = [&](std::uint64_t first, std::uint64_t length) {
        for (std::uint64_t cluster = first; cluster < first + length; ++cluster)
            device::appendU32(entries, cluster + 1 < first + length ? std::uint32_t(cluster + 1) : endOfChain);
    };
    appendChain(2, g.bitmapClusters);
    appendChain(g.firstUpcaseCluster(), g.upcaseClusters);
    appendChain(g.rootCluster, 1);
    entries.resize(std::max<std::size_t>(entries.size(), g.sectorBytes), 0);
    return entries;
}

device::Bytes allocationBitmap(const ExFATGeometry& g)
{
    device::Bytes bitmap(g.bitmapClusters * g.clusterBytes, 0);
    // Bit i stands for cluster i + 2: bitmap, up-case table and root directory are in use.
    for (std::uint64_t bit = 0; bit <= g.rootCluster - 2; ++bit)
        bitmap[bit / 8] |= std::uint8_t(1u << (bit % 8));
    return bitmap;
}

device::Bytes rootDirectory(const ExFATGeometry& g, const std::u16string& label, std::uint32_t upcaseChecksum)
{
    device::Bytes cluster(g.clusterBytes, 0);
    device::Bytes labelEntryBytes(entryBytes, 0);
    labelEntryBytes[0] = label.empty() ? emptyLabelEntry : labelEntry;
    labelEntryBytes[entryLabelLengthAt] = std::uint8_t(label.size());
    for (std::size_t unit = 0; unit < label.size(); ++unit)
        device::setU16(labelEntryBytes, label[unit], entryLabelAt + 2 * unit);
    std::copy(labelEntryBytes.begin(), labelEntryBytes.end(), cluster.begin() + labelEntryAt);

    cluster[bitmapEntryAt] = bitmapEntry;
    device::setU32(cluster, 2, bitmapEntryAt + entryFirstClusterAt);
    device::setU64(cluster, g.bitmapBytes, bitmapEntryAt + entryDataLengthAt);

    cluster[upcaseEntryAt] = upcaseEntry;
    device::setU32(cluster, upcaseChecksum, upcaseEntryAt + entryTableChecksumAt);
    device::setU32(cluster, std::uint32_t(g.firstUpcaseCluster()), upcaseEntryAt + entryFirstClusterAt);
    device::setU64(cluster, g.upcaseBytes, upcaseEntryAt + entryDataLengthAt);
    return cluster;
}
} // namespace

void FATFormatter::formatExFAT(device::BlockDevice& device, std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::string_view label,
                               std::uint64_t partitionOffset, SerialSource& serials)
{
    if (!device.isWritable())
        throw device::NTFSError::readOnly();
    if (sectorSize != 512 && sectorSize != 4096)
        throw device::NTFSError::unsupported("exFAT mit Sektorgröße " + std::to_string(sectorSize));
    if (totalBytes < minimumBytes)
        throw device::NTFSError::invalidArgument("exFAT auf Laufwerken unter 16 MB");
    const ExFATGeometry g = ExFATGeometry::compute(totalBytes, std::uint64_t(sectorSize));

    // Compressed, as Windows writes it: peers that expect that form misread the
    // full table, whose last entry 0xFFFF looks like the start of a run.
    device::Bytes upcase = compressedUpcaseTableBytes();
    const std::uint32_t upcaseChecksum = exFATTableChecksum(upcase);
    upcase.resize(g.upcaseClusters * g.clusterBytes, 0);
    device::Bytes bootRegion = exFATBootRegion(g, partitionOffset, std::uint32_t(serials.nextSerial()));
    const std::u16string labelUnits = device::utf16FromUTF8(cleanExFATLabel(label));

    // Everything in front of the FAT goes, so that no older file system's
    // signature survives beside the new one, and the FAT is empty but for
    // its first entries; both are cleared where they are not zero already.
    const std::uint64_t bootRegionsBytes = 2 * ExFATGeometry::bootRegionSectors * g.sectorBytes;
    const device::Bytes firstFATSector = fatEntries(g);
    clearArea(device, bootRegionsBytes, g.fatOffset * g.sectorBytes - bootRegionsBytes);
    device.write(bootRegion, 0);
    device.write(bootRegion, ExFATGeometry::bootRegionSectors * g.sectorBytes);
    clearArea(device, g.fatOffset * g.sectorBytes + firstFATSector.size(),
              g.fatLength * g.sectorBytes - firstFATSector.size());
    device.write(firstFATSector, g.fatOffset * g.sectorBytes);
    writeLeading(device, allocationBitmap(g), g.clusterOffsetBytes(2), g.sectorBytes);
    writeLeading(device, upcase, g.clusterOffsetBytes(g.firstUpcaseCluster()), g.sectorBytes);
    writeLeading(device, rootDirectory(g, labelUnits, upcaseChecksum), g.clusterOffsetBytes(g.rootCluster),
                 g.sectorBytes);
}

} // namespace brelvaro::format
