#pragma once
// A contiguous range of clusters handed out or taken back by the allocator.
#include <cstdint>

namespace brelvaro::ntfs {

struct ClusterPiece {
    std::uint64_t lcn = 0;
    std::uint64_t length = 0;

    bool operator==(const ClusterPiece&) const = default;
};

} // namespace brelvaro::ntfs
