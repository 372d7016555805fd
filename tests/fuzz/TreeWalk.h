#pragma once
// Visits everything a volume shows to a reader: the tree from the root
// (depth-limited, each record once), the information and every stream of
// each record reached, and path lookups of the names listed. Errors the
// engine throws as NTFSError are expected from damaged volumes and end only
// the step they come from; anything else leaves the walk.
#include <cstdint>

namespace brelvaro::ntfs {
class NTFSVolume;
}

struct TreeWalkLimits {
    std::size_t maxDepth = 12;
    std::size_t maxRecords = 4096;
    std::uint64_t maxBytesPerStream = 256 * 1024;
    std::size_t lookupsPerDirectory = 4; // each lookup walks the index again
};

void walkTree(brelvaro::ntfs::NTFSVolume& volume, const TreeWalkLimits& limits = {});
// Reads a record's unnamed and named streams in pieces, up to the limit each.
void readAllStreams(brelvaro::ntfs::NTFSVolume& volume, std::uint64_t record, const TreeWalkLimits& limits);
