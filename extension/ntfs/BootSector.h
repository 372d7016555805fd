#pragma once
// The NTFS boot sector: the geometry of the volume, where the $MFT and its
// mirror lie, the record and index block sizes and the serial number. A
// value; decode() refuses what no volume can have, encode() writes the fixed
// fields every new volume gets (jump, media, disk geometry, signature) and no
// boot code.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

struct BootSector {
    // Field offsets.
    static constexpr std::size_t jumpAt = 0;
    static constexpr std::size_t oemIDAt = 3;
    static constexpr std::size_t bytesPerSectorAt = 11;
    static constexpr std::size_t sectorsPerClusterAt = 13;
    static constexpr std::size_t mediaAt = 21;
    static constexpr std::size_t sectorsPerTrackAt = 24;
    static constexpr std::size_t headsAt = 26;
    static constexpr std::size_t hiddenSectorsAt = 28;
    static constexpr std::size_t driveAndSignatureAt = 36;
    static constexpr std::size_t totalSectorsAt = 40;
    static constexpr std::size_t mftLCNAt = 48;
    static constexpr std::size_t mirrorLCNAt = 56;
    static constexpr std::size_t mftRecordSizeAt = 64;
    static constexpr std::size_t indexBlockSizeAt = 68;
    static constexpr std::size_t serialNumberAt = 72;
    static constexpr std::size_t signatureAt = 510;
    // What decode() reads: the first 512 bytes, whatever the sector size.
    static constexpr std::size_t bytes = 512;
    static constexpr std::int64_t maximumClusterBytes = 2 * 1024 * 1024;

    std::uint16_t bytesPerSector = 512;
    std::int64_t clusterBytes = 4096;
    std::uint32_t hiddenSectors = 0;
    std::uint64_t totalSectors = 0;    // all but the one holding the backup
    std::uint64_t mftLCN = 0;
    std::uint64_t mirrorLCN = 0;
    std::int64_t mftRecordBytes = 1024;
    std::int64_t indexBlockBytes = 4096;
    std::uint64_t serialNumber = 0;

    // Whether the sector names itself NTFS.
    static bool isNTFS(std::span<const std::uint8_t> sector);
    // Throws notNTFS without the name, corrupt for a sector size other than
    // 512 to 4096, a cluster of no sectors or over 2 MiB, and record or block
    // sizes outside 512 bytes to 1 MiB.
    static BootSector decode(std::span<const std::uint8_t> sector);
    // bytesPerSector long. REQUIRES: the sizes are powers of two, clusterBytes
    // a multiple of bytesPerSector.
    device::Bytes encode() const;

    bool operator==(const BootSector&) const = default;
};

} // namespace brelvaro::ntfs
