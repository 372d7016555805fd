/*
 * Finds, marks and frees clusters in a bitmap held in memory, where a set bit means in use, and
 * passes the touched bytes on to the device. Allocating and releasing both refuse to run until
 * load() has supplied the bitmap, its place, the free count and the cursor. Both change bits and
 * count in memory before they call the writer, so the two still agree if a write throws.
 */
#include "extension/ntfs/ClusterAllocator.h"

#include <algorithm>

#include "extension/device/NTFSError.h"

namespace brelvaro::ntfs {

namespace {
// The lowest bit of a byte is its lowest cluster: cluster 10 is bit 2 of byte 1. The index is not
// checked, so callers stay below limit().
bool bitSet(const std::vector<std::uint8_t>& bits, std::uint64_t cluster)
{
    return (bits[cluster / 8] >> (cluster % 8)) & 1;
}
} // namespace

void ClusterAllocator::load(std::vector<std::uint8_t> bits, RunList bitmapRuns, std::uint64_t clusterCount,
                            std::uint64_t freeClusterCount, std::uint64_t cursor)
{
    m_bits = std::move(bits);
    m_bitmapRuns = std::move(bitmapRuns);
    m_clusterCount = clusterCount;
    m_freeClusterCount = freeClusterCount;
    m_cursor = cursor;
    m_loaded = true;
}

std::uint64_t ClusterAllocator::limit() const
{
    // Padding bits past the last cluster are never handed out: 12 clusters in 2 bytes give 12,
    // while 20 clusters in 2 bytes give 16.
    return std::min(m_clusterCount, 8 * std::uint64_t(m_bits.size()));
}

void ClusterAllocator::writeBits(std::uint64_t firstCluster, std::uint64_t lastCluster)
{
    // Whole bytes are written, with the bits of neighbouring clusters in them: clusters 10 to 17
    // rewrite bytes 1 and 2.
    const std::uint64_t first = firstCluster / 8;
    const std::uint64_t last = lastCluster / 8;
    m_writeRuns(m_bitmapRuns, first, std::span(m_bits).subspan(first, last - first + 1));
}

std::vector<ClusterPiece> ClusterAllocator::allocate(std::uint64_t count, std::uint64_t near, bool useCursor)
{
    if (!m_loaded)
        throw device::NTFSError::readOnly();
    std::vector<ClusterPiece> pieces;
    if (count == 0)
        return pieces;
    const std::uint64_t end = limit();
    // With 16 clusters, the cursor at 8 and the bytes 0xF0 0xFF, a request for 3 skips byte 1,
    // wraps, and returns one piece at 0 of length 3; the cursor becomes 3.
    const std::uint64_t start = std::min(useCursor ? m_cursor : near, m_clusterCount);

    std::uint64_t pos = start;
    std::uint64_t found = 0;
    bool wrapped = false;
    while (found < count) {
        if (pos >= end) {
            if (wrapped || start == 0)
                break;
            wrapped = true;
            pos = 0;
            continue; // the bitmap may reach no cluster at all
        }
        if (wrapped && pos >= start)
            break;
        // Skips eight used clusters at once, only on a byte boundary, where the whole byte is
        // still ahead.
        if (pos % 8 == 0 && m_bits[pos / 8] == 0xFF) {
            pos += 8;
            continue;
        }
        if (bitSet(m_bits, pos)) {
            ++pos;
            continue;
        }
        ClusterPiece piece{pos, 0};
        while (pos < end && found < count && !bitSet(m_bits, pos)) {
            m_bits[pos / 8] |= std::uint8_t(1u << (pos % 8));
            ++pos;
            ++piece.length;
            ++found;
        }
        pieces.push_back(piece);
    }

    // Nothing has been written yet, so clearing the bits set above restores the old state.
    if (found < count) {
        for (const ClusterPiece& piece : pieces)
            for (std::uint64_t cluster = piece.lcn; cluster < piece.lcn + piece.length; ++cluster)
                m_bits[cluster / 8] &= std::uint8_t(~(1u << (cluster % 8)));
        throw device::NTFSError::noSpace();
    }

    // Counted before writing: should a write fail, the clusters stay marked
    // (lost until remount, never shared), and the count matches the bits.
    m_freeClusterCount -= std::min(count, m_freeClusterCount);
    for (const ClusterPiece& piece : pieces)
        writeBits(piece.lcn, piece.lcn + piece.length - 1);
    // The cursor may now equal the limit; the next search then wraps to 0 at once.
    if (useCursor)
        m_cursor = pieces.back().lcn + pieces.back().length;
    return pieces;
}

void ClusterAllocator::release(const std::vector<ClusterPiece>& pieces)
{
    if (!m_loaded)
        throw device::NTFSError::readOnly();
    const std::uint64_t end = limit();
    // Testing the length first keeps end - piece.length from wrapping below zero.
    for (const ClusterPiece& piece : pieces)
        if (piece.length != 0 && (piece.length > end || piece.lcn > end - piece.length))
            throw device::NTFSError::corrupt("Run-Liste zeigt hinter das Laufwerksende");

    for (const ClusterPiece& piece : pieces) {
        if (piece.length == 0)
            continue;
        // Only clusters that were in use become free: a run shared by two
        // damaged records must not be counted twice.
        std::uint64_t cleared = 0;
        for (std::uint64_t cluster = piece.lcn; cluster < piece.lcn + piece.length; ++cluster) {
            std::uint8_t mask = std::uint8_t(1u << (cluster % 8));
            if (m_bits[cluster / 8] & mask) {
                m_bits[cluster / 8] &= std::uint8_t(~mask);
                ++cleared;
            }
        }
        m_freeClusterCount += cleared;
        writeBits(piece.lcn, piece.lcn + piece.length - 1);
    }
}

} // namespace brelvaro::ntfs
