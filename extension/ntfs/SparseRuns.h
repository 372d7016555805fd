#pragma once
// Edits of a run list by VCN range, for streams with holes: a hole is a run
// without an LCN that reads as zeros and takes no clusters. Every edit leaves
// the list contiguous from VCN 0, with neighbouring holes and neighbouring
// runs that continue each other on disk joined into one run.
#include <cstdint>
#include <vector>

#include "extension/ntfs/ClusterPiece.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

// A range of VCNs, [vcn, vcn + length).
struct VCNRange {
    std::uint64_t vcn = 0;
    std::uint64_t length = 0;

    bool operator==(const VCNRange&) const = default;
};

// The clusters of VCN 0 up to the end of the last run.
std::uint64_t mappedClusterCount(const RunList& runs);
// The clusters the runs take on disk (holes not counted).
std::uint64_t allocatedClusterCount(const RunList& runs);
bool hasHoles(const RunList& runs);
// The holes that lie in [first, end), cut to that range.
std::vector<VCNRange> holesIn(const RunList& runs, std::uint64_t first, std::uint64_t end);
// Appends a hole of count clusters after the last run.
void appendHole(RunList& runs, std::uint64_t count);
// Replaces the clusters [first, first + total length of pieces) by the pieces,
// in order; returns the allocated pieces no longer mapped.
// REQUIRES: the range lies inside the runs.
std::vector<ClusterPiece> mapRange(RunList& runs, std::uint64_t first, const std::vector<ClusterPiece>& pieces);
// Turns [first, end) into a hole; returns the pieces no longer mapped.
// REQUIRES: end is not beyond the runs.
std::vector<ClusterPiece> punchRange(RunList& runs, std::uint64_t first, std::uint64_t end);
// Keeps the first count clusters; returns the pieces beyond them.
std::vector<ClusterPiece> cutRuns(RunList& runs, std::uint64_t count);

} // namespace brelvaro::ntfs
