#pragma once
// The clusters that in-use records claim, one bit per cluster (bit i of byte k
// stands for cluster 8k + i), built during one check.
// Summary levels above the bits mark the words that are full, so claiming a
// range that was claimed before costs a few steps whatever its length: a run
// list that claims the whole volume over and over cannot stall the check.
#include <cstdint>
#include <functional>
#include <vector>

namespace brelvaro::check {

class ClusterMap {
public:
    explicit ClusterMap(std::uint64_t clusterCount);

    std::uint64_t clusterCount() const { return m_clusterCount; }
    bool contains(std::uint64_t cluster) const;

    // Called for a cluster that is claimed again; returns whether to go on
    // reporting clusters claimed again.
    using AgainReport = std::function<bool(std::uint64_t cluster)>;
    // Claims [first, first + count), which must lie inside the map. With
    // reporting, the clusters claimed before are reported in ascending order
    // until the report asks to stop; the rest is claimed silently.
    void claim(std::uint64_t first, std::uint64_t count, bool reporting, const AgainReport& again);

    std::uint64_t claimedCount() const;
    // Clusters 64 × index … 64 × index + 63 as bits 0 … 63; bits past the end are 0.
    std::size_t wordCount() const { return m_levels.empty() ? 0 : m_levels.front().size(); }
    std::uint64_t word(std::size_t index) const;

private:
    static constexpr std::uint64_t npos = UINT64_MAX;
    // First bit at or after position in the given level that is clear.
    std::uint64_t findClear(std::size_t level, std::uint64_t position) const;
    void setBits(std::size_t index, std::uint64_t mask);

    std::uint64_t m_clusterCount;
    std::uint64_t m_paddingBits = 0;
    // Level 0 holds the cluster bits, padded with set bits past the end; in
    // level k + 1 a bit is set when word of level k is full.
    std::vector<std::vector<std::uint64_t>> m_levels;
};

} // namespace brelvaro::check
