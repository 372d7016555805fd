#pragma once
// $MFTMirr, the copy of the first records of the $MFT that a volume keeps
// in case record 0 cannot be read: at least the first four records, whose
// torn writes are read back from it, and a whole cluster of them where a
// cluster holds more, since ntfs-3g compares that many.
#include <algorithm>
#include <cstdint>

namespace brelvaro::ntfs {

struct MFTMirror {
    // The record of $MFTMirr itself.
    static constexpr std::uint64_t record = 1;
    static constexpr std::uint64_t minimumRecords = 4;

    static constexpr std::uint64_t recordCount(std::uint64_t clusterBytes, std::uint64_t recordBytes)
    {
        return std::max(minimumRecords, clusterBytes / recordBytes);
    }
};

} // namespace brelvaro::ntfs
