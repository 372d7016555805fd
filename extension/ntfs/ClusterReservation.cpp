#include "extension/ntfs/ClusterReservation.h"

#include "extension/ntfs/ClusterAllocator.h"

namespace brelvaro::ntfs {

std::vector<ClusterPiece> ClusterReservation::allocate(std::uint64_t count, std::uint64_t near, bool useCursor)
{
    std::vector<ClusterPiece> pieces = m_clusters.allocate(count, near, useCursor);
    m_pieces.insert(m_pieces.end(), pieces.begin(), pieces.end());
    return pieces;
}

std::vector<ClusterPiece> ClusterReservation::allocateAfter(const RunList& runs, std::uint64_t count)
{
    if (!runs.empty() && runs.back().lcn)
        return allocate(count, *runs.back().lcn + runs.back().length, false);
    return allocate(count, 0, true);
}

ClusterReservation::~ClusterReservation()
{
    if (m_pieces.empty())
        return;
    try {
        m_clusters.release(m_pieces);
    } catch (...) {
        // A device that cannot take the bitmap back loses the space until a
        // check; the clusters are still marked, so nothing can share them.
    }
}

} // namespace brelvaro::ntfs
