#pragma once
// Where the parts of a new NTFS volume go, as a pure function of the device
// size and the sector size. Positions are cluster numbers (LCNs) unless named
// otherwise. In cluster order: $Boot at 0, the $MFT bitmap at 2, the $MFT at 4;
// from the middle of the volume on, $MFTMirr, $LogFile, $AttrDef, $Bitmap and
// $UpCase back to back. The last sector of the device holds the backup boot
// sector; everything else is free. Clusters below 4 KiB keep the byte
// positions of 4 KiB ones (the $MFT bitmap at byte 8192, the $MFT at 16384),
// and the mirror holds the first four records over as many clusters as they
// take: records stay 1 KiB and index blocks 4 KiB whatever the cluster size.
#include <cstdint>

#include "extension/device/Bytes.h"
#include "extension/ntfs/BootSector.h"

namespace brelvaro::format {

struct NTFSLayout {
    static constexpr std::uint64_t mftRecordBytes = 1024;
    static constexpr std::uint64_t indexBlockBytes = 4096;
    static constexpr std::uint64_t mirroredRecordBytes = 4096; // records 0 to 3
    static constexpr std::uint64_t attrDefBytes = 2560;
    static constexpr std::uint64_t upcaseBytes = 131072;

    std::uint64_t sectorBytes = 0;
    std::uint64_t totalSectors = 0;     // all whole sectors but the last
    std::uint64_t clusterBytes = 0;
    std::uint64_t clusterCount = 0;
    std::uint64_t bootClusters = 0;
    std::uint64_t mftClusters = 0;
    std::uint64_t mirrorLCN = 0;
    std::uint64_t logClusters = 0;
    std::uint64_t bitmapBytes = 0;      // $Bitmap data size: whole groups of 64 clusters
    std::uint64_t bitmapClusters = 0;
    std::uint64_t upcaseClusters = 0;

    // REQUIRES: sectorBytes is 512, 1024, 2048 or 4096; totalBytes is at least
    // two sectors. Throws unsupported "Laufwerk zu groß" when even 2 MiB
    // clusters give more than 2^32 − 1 of them, and invalidArgument "Laufwerk zu
    // klein" when the system files do not fit (the device, not NTFS, is short). The minimum size is the formatter's rule.
    // A chosen clusterBytes (0: the size rule above) must be a power of two
    // from 512 bytes to 2 MiB, at least the sector size, and leave at most
    // 2^32 − 1 clusters; otherwise invalidArgument says why.
    static NTFSLayout compute(std::uint64_t totalBytes, std::uint64_t sectorBytes, std::uint64_t clusterBytes = 0);

    // Clusters of a 4 KiB unit: 1 from 4 KiB clusters up.
    std::uint64_t clustersPer4KiB() const { return clusterBytes < 4096 ? 4096 / clusterBytes : 1; }
    std::uint64_t mftBitmapLCN() const { return 2 * clustersPer4KiB(); }
    std::uint64_t mftLCN() const { return 4 * clustersPer4KiB(); }
    std::uint64_t mirrorClusters() const { return (mirroredRecordBytes + clusterBytes - 1) / clusterBytes; }
    std::uint64_t attrDefClusters() const { return (attrDefBytes + clusterBytes - 1) / clusterBytes; }
    std::uint64_t logLCN() const { return mirrorLCN + mirrorClusters(); }
    std::uint64_t attrDefLCN() const { return logLCN() + logClusters; }
    std::uint64_t bitmapLCN() const { return attrDefLCN() + attrDefClusters(); }
    std::uint64_t upcaseLCN() const { return bitmapLCN() + bitmapClusters; }
    std::uint64_t mftBytes() const { return mftClusters * clusterBytes; }
    std::uint64_t mftRecords() const { return mftBytes() / mftRecordBytes; }
    std::uint64_t backupBootOffsetBytes() const { return totalSectors * sectorBytes; }
    // Where new allocations start: past the $MFT by an eighth of the volume, so
    // that it can grow in place, but never beyond the mirror.
    std::uint64_t allocationStart() const;

    // The $Bitmap area of the new volume, bitmapClusters long: bitmapBytes of
    // bits in which the clusters of the system files and the bits past the
    // last cluster are set, then zeros.
    device::Bytes initialClusterBitmap() const;
    // Clusters the system files take: the set bits of the initial bitmap below clusterCount.
    std::uint64_t usedClusters() const;
    // The boot sector of the new volume, written at the start of $Boot and
    // again in the last sector.
    ntfs::BootSector bootSector(std::uint32_t hiddenSectors, std::uint64_t serialNumber) const;
    // Bytes the formatter writes itself (the root's index block aside).
    std::uint64_t writtenBytes() const;
};

} // namespace brelvaro::format
