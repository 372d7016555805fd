#pragma once
// The volume's free space: the cluster bitmap of $Bitmap held in memory,
// the count of free clusters and the cursor where the next allocation that
// asks for it starts looking. Empty until write preparation (or a
// formatter's layout) loads it. Every change of a bit reaches $Bitmap on the
// device, through the writer it was given, before allocate() or release()
// returns. Owned by the volume, for as long as the volume lives.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "extension/ntfs/ClusterPiece.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

class ClusterAllocator {
public:
    // Puts bytes at an offset of the stream that runs map, as the volume's other writes go.
    using RunWriter = std::function<void(const RunList& runs, std::uint64_t offset, std::span<const std::uint8_t> bytes)>;

    explicit ClusterAllocator(RunWriter writeRuns) : m_writeRuns(std::move(writeRuns)) {}

    // bits: the first bytes of $Bitmap, as many as clusterCount needs (or
    // fewer); bitmapRuns: where $Bitmap lies.
    void load(std::vector<std::uint8_t> bits, RunList bitmapRuns, std::uint64_t clusterCount,
              std::uint64_t freeClusterCount, std::uint64_t cursor);

    // Both refuse as readOnly before load().
    // Next fit from near (or from the cursor, which then moves past the
    // last piece): every free run met is taken, in the order met, wrapping
    // once; noSpace, with nothing changed, when fewer than count are free.
    // The bitmap is on disk before the pieces are returned.
    std::vector<ClusterPiece> allocate(std::uint64_t count, std::uint64_t near, bool useCursor);
    // Pieces come from run lists on disk: a piece past the volume is
    // corrupt, before anything changes.
    void release(const std::vector<ClusterPiece>& pieces);

    std::uint64_t freeClusterCount() const { return m_freeClusterCount; }
    std::uint64_t cursor() const { return m_cursor; }

private:
    // Clusters the bitmap does not reach count as in use.
    std::uint64_t limit() const;
    void writeBits(std::uint64_t firstCluster, std::uint64_t lastCluster);

    RunWriter m_writeRuns;
    // Whether load() has run: until then the free space is unknown, and
    // nothing may be allocated or released.
    bool m_loaded = false;
    std::vector<std::uint8_t> m_bits;
    RunList m_bitmapRuns;
    std::uint64_t m_clusterCount = 0;
    std::uint64_t m_freeClusterCount = 0;
    std::uint64_t m_cursor = 0;
};

} // namespace brelvaro::ntfs
