/*
 * Serves a byte range of a compressed stream one compression unit at a time. For each unit it
 * counts the clusters really on disk, and that count alone decides whether the bytes are read
 * directly, filled with zeros or decompressed.
 */
#include "extension/ntfs/CompressedRead.h"

#include <algorithm>
#include <cassert>

#include "extension/device/Bytes.h"
#include "extension/ntfs/Lznt1.h"
#include "extension/ntfs/SparseRuns.h"

namespace brelvaro::ntfs {

namespace {
// The exponent 4 gives 16 clusters, so with the largest cluster a unit, and each scratch buffer,
// is at most 65536 bytes.
constexpr std::uint16_t windowsCompressionUnit = 4;
constexpr std::uint64_t largestCompressedCluster = 4096;
} // namespace

bool compressedLayoutReadable(std::uint64_t clusterSize, std::uint16_t compressionUnit)
{
    return compressionUnit == windowsCompressionUnit && clusterSize <= largestCompressedCluster;
}

void readCompressedInto(const StoredReader& readStored, const RunList& runs, std::uint64_t clusterSize,
                        std::uint16_t compressionUnit, std::uint64_t offset, std::span<std::uint8_t> out)
{
    assert(compressedLayoutReadable(clusterSize, compressionUnit));
    const std::uint64_t unitClusters = 1ULL << compressionUnit;
    const std::uint64_t unitBytes = unitClusters * clusterSize;
    const std::uint64_t mapped = mappedClusterCount(runs);
    device::Bytes stored;
    device::Bytes plain;
    const std::uint64_t end = offset + out.size();
    for (std::uint64_t at = offset; at < end;) {
        const std::uint64_t unit = at / unitBytes;
        const std::uint64_t unitStart = unit * unitBytes;
        // Stops at the unit's end or the request's. With 65536-byte units, 100000 bytes from
        // offset 70000 take 61072 from unit 1, then 38928 from unit 2.
        const std::uint64_t take = std::min(end, unitStart + unitBytes) - at;
        std::span<std::uint8_t> target = out.subspan(std::size_t(at - offset), std::size_t(take));
        const std::uint64_t firstCluster = unit * unitClusters;
        std::uint64_t onDisk = 0;
        // Clusters past the mapped ones count as missing: with 20 mapped and no holes, unit 1 has
        // 4 on disk and is decompressed. A unit wholly past them stays at 0 and reads as zeros.
        if (firstCluster < mapped) {
            const std::uint64_t last = std::min(mapped, firstCluster + unitClusters);
            onDisk = last - firstCluster;
            for (const VCNRange& hole : holesIn(runs, firstCluster, last))
                onDisk -= hole.length;
        }
        // Plain data can be read from the middle of a unit, so only the requested bytes are
        // fetched.
        if (onDisk == unitClusters) {
            readStored(at, target);
        } else if (onDisk == 0) {
            std::fill(target.begin(), target.end(), 0);
        } else {
            // The compressed bytes lie in the unit's clusters before its holes.
            stored.resize(std::size_t(onDisk * clusterSize));
            readStored(unitStart, stored);
            if (take == unitBytes) {
                // A whole unit decodes in place; what it leaves out reads as zeros.
                std::size_t produced = Lznt1::decompress(stored, target);
                std::fill(target.begin() + std::ptrdiff_t(produced), target.end(), 0);
            } else {
                // Decompression has to start at the unit's beginning, so a partial request decodes
                // into a zeroed buffer and copies its slice out.
                plain.assign(std::size_t(unitBytes), 0);
                Lznt1::decompress(stored, plain);
                std::copy_n(plain.begin() + std::ptrdiff_t(at - unitStart), take, target.begin());
            }
        }
        at += take;
    }
}

} // namespace brelvaro::ntfs
