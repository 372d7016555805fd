#pragma once
// The clusters one change has allocated but no record on disk maps yet.
// Unless the change keeps them (just before it writes the record that maps
// them), they go back to the free space when the reservation ends, so that
// a change that fails half-way, for lack of space or of room in the record,
// leaves the bitmap as it found it.
#include <vector>

#include "extension/ntfs/ClusterPiece.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

class ClusterAllocator;

class ClusterReservation {
public:
    explicit ClusterReservation(ClusterAllocator& clusters) : m_clusters(clusters) {}
    ~ClusterReservation();
    ClusterReservation(const ClusterReservation&) = delete;
    ClusterReservation& operator=(const ClusterReservation&) = delete;

    // ClusterAllocator::allocate(); the pieces are held until kept.
    std::vector<ClusterPiece> allocate(std::uint64_t count, std::uint64_t near, bool useCursor);
    // The same for a stream that grows: right after the last cluster its
    // runs map, or from the cursor when they map none.
    std::vector<ClusterPiece> allocateAfter(const RunList& runs, std::uint64_t count);
    // From here on a record on disk may map them: they stay allocated.
    void keep() { m_pieces.clear(); }

private:
    ClusterAllocator& m_clusters;
    std::vector<ClusterPiece> m_pieces;
};

} // namespace brelvaro::ntfs
