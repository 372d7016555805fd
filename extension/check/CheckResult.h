#pragma once
// What one consistency check found: the problems, the size notes and the
// counts of the directory walk and the cluster bookkeeping. A plain value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfs {

struct NTFSVolume::CheckResult {
    // Each list keeps at most this many texts; later ones are dropped.
    static constexpr std::size_t maxTexts = 200;

    std::vector<std::string> problems;      // in the order they were found
    std::vector<std::string> notes;         // size mismatches and lost space, only noted
    std::ptrdiff_t files = 0;               // distinct non-directory records reached from the root
    std::ptrdiff_t directories = 0;         // directories whose listing was attempted, the root included
    std::uint64_t usedClusters = 0;         // clusters some in-use record claims
    std::uint64_t unreferencedClusters = 0; // marked used in $Bitmap, claimed by no record

    bool operator==(const CheckResult&) const = default;
};

} // namespace brelvaro::ntfs

namespace brelvaro::check {

using CheckResult = ntfs::NTFSVolume::CheckResult;

} // namespace brelvaro::check
