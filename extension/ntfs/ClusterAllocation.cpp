// Cluster allocation against the in-memory bitmap, written straight back to $Bitmap.
#include "device/NTFSError.h"
#include "ntfs/NTFSVolume.h"

namespace {
bool bitSet(const std::vector<std::uint8_t>& bits, std::uint64_t cluster)
{
    return (bits[cluster / 8] >> (cluster % 8)) & 1;
}
} // namespace

void NTFSVolume::writeClusterBits(std::uint64_t firstCluster, std::uint64_t lastCluster)
{
    const std::uint64_t first = firstCluster / 8;
    const std::uint64_t last = lastCluster / 8;
    writeRuns(m_bitmapRuns, first, std::span(m_clusterBits).subspan(first, last - first + 1));
}

std::vector<ClusterPiece> NTFSVolume::allocateClusters(std::uint64_t count, std::uint64_t near, bool useCursor)
{
    requireWritable();
    std::vector<ClusterPiece> pieces;
    if (count == 0)
        return pieces;
    const std::uint64_t clusters = totalClusters();
    // Clusters the bitmap does not reach count as in use.
    const std::uint64_t limit = std::min(clusters, 8 * std::uint64_t(m_clusterBits.size()));
    const std::uint64_t start = std::min(useCursor ? m_allocCursor : near, clusters);

    // Next fit: every free run met is taken, in the order met, wrapping once.
    std::uint64_t pos = start;
    std::uint64_t found = 0;
    bool wrapped = false;
    while (found < count) {
        if (pos >= limit) {
            if (wrapped || start == 0)
                break;
            wrapped = true;
            pos = 0;
            continue; // the bitmap may reach no cluster at all
        }
        if (wrapped && pos >= start)
            break;
        if (pos % 8 == 0 && m_clusterBits[pos / 8] == 0xFF) {
            pos += 8;
            continue;
        }
        if (bitSet(m_clusterBits, pos)) {
            ++pos;
            continue;
        }
        ClusterPiece piece{pos, 0};
        while (pos < limit && found < count && !bitSet(m_clusterBits, pos)) {
            m_clusterBits[pos / 8] |= std::uint8_t(1u << (pos % 8));
            ++pos;
            ++piece.length;
            ++found;
        }
        pieces.push_back(piece);
    }

    if (found < count) {
        for (const ClusterPiece& piece : pieces)
            for (std::uint64_t cluster = piece.lcn; cluster < piece.lcn + piece.length; ++cluster)
                m_clusterBits[cluster / 8] &= std::uint8_t(~(1u << (cluster % 8)));
        throw NTFSError::noSpace();
    }

    // Counted before writing: should a write fail, the clusters stay marked
    // (lost until remount, never shared), and the count matches the bits.
    m_freeClusterCount -= std::min(count, m_freeClusterCount);
    for (const ClusterPiece& piece : pieces)
        writeClusterBits(piece.lcn, piece.lcn + piece.length - 1);
    if (useCursor)
        m_allocCursor = pieces.back().lcn + pieces.back().length;
    return pieces;
}

void NTFSVolume::freeClusters(const std::vector<ClusterPiece>& pieces)
{
    requireWritable();
    const std::uint64_t limit = std::min(totalClusters(), 8 * std::uint64_t(m_clusterBits.size()));
    // Pieces come from run lists on disk: refuse a damaged one before anything changes.
    for (const ClusterPiece& piece : pieces)
        if (piece.length != 0 && (piece.length > limit || piece.lcn > limit - piece.length))
            throw NTFSError::corrupt("Run-Liste zeigt hinter das Laufwerksende");

    for (const ClusterPiece& piece : pieces) {
        if (piece.length == 0)
            continue;
        // Only clusters that were in use become free: a run shared by two
        // damaged records must not be counted twice.
        std::uint64_t cleared = 0;
        for (std::uint64_t cluster = piece.lcn; cluster < piece.lcn + piece.length; ++cluster) {
            std::uint8_t mask = std::uint8_t(1u << (cluster % 8));
            if (m_clusterBits[cluster / 8] & mask) {
                m_clusterBits[cluster / 8] &= std::uint8_t(~mask);
                ++cleared;
            }
        }
        m_freeClusterCount += cleared;
        writeClusterBits(piece.lcn, piece.lcn + piece.length - 1);
    }
}
