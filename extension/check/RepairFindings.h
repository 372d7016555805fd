#pragma once
// What a check found that has one safe answer, in the form a repair acts
// on, and how many of its problems have none. Filled by VolumeCheck while
// it writes its texts; a plain value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "extension/ntfs/ClusterPiece.h"

namespace brelvaro::check {

struct RepairFindings {
    // Marked in use in $Bitmap, claimed by no record in use; ascending.
    std::vector<ntfs::ClusterPiece> lostClusters;
    // Files whose directory entries give an older size than their data has,
    // or older times than their names keep.
    std::vector<std::uint64_t> laggingEntries;
    // Directory entries that name a free record, or one used again since.
    struct Entry {
        std::uint64_t directory = 0;
        std::u16string name;
    };
    std::vector<Entry> danglingEntries;
    // Base records in use that no directory lists; ascending.
    std::vector<std::uint64_t> unlistedRecords;
    // Records marked in the $MFT bitmap that are not in use.
    std::vector<std::uint64_t> markedFreeRecords;
    // First records whose copy in $MFTMirr differs from them.
    std::vector<std::uint64_t> mirrorDifferences;

    // Every problem the check found, also those past the cap of its list,
    // and how many of them are among the findings above.
    std::size_t problems = 0;
    std::size_t repairableProblems = 0;

    bool onlyRepairable() const { return problems == repairableProblems; }
    // Whether there is anything to mend, in problems or in notes.
    bool any() const { return problems > 0 || !laggingEntries.empty() || !unlistedRecords.empty(); }
};

} // namespace brelvaro::check
