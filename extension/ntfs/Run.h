#pragma once
// One extent of a non-resident stream: length clusters from vcn on, stored at
// lcn, or a hole (no lcn) that reads as zeros.
#include <cstdint>
#include <optional>
#include <vector>

namespace brelvaro::ntfs {

struct Run {
    std::uint64_t vcn = 0;
    std::optional<std::uint64_t> lcn;
    std::uint64_t length = 0;

    bool operator==(const Run&) const = default;
};

using RunList = std::vector<Run>;

} // namespace brelvaro::ntfs
