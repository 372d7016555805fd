/*
 * Keeps a set of cluster numbers as stacked bitmaps: the lowest level has one bit per cluster, and
 * a bit further up is set once the word it stands for is full. Claiming a range carries full words
 * upward, which lets the search for a clear bit jump over filled regions. Bits past the end are
 * set from the start so that the last word can fill too, and the count and word readers take them
 * out again.
 */
#include "extension/check/ClusterMap.h"

#include <algorithm>
#include <bit>

namespace brelvaro::check {

namespace {
constexpr std::uint64_t full = ~std::uint64_t(0);

// Bits [from, to) of one word, 0 ≤ from < to ≤ 64.
std::uint64_t bitRange(unsigned from, unsigned to)
{
    std::uint64_t upper = to == 64 ? full : (std::uint64_t(1) << to) - 1;
    return upper & (full << from);
}

// With 100 bits there are two words, and bits 36 to 63 of the second start out set.
std::vector<std::uint64_t> paddedLevel(std::uint64_t bits)
{
    std::vector<std::uint64_t> level(std::size_t((bits + 63) / 64), 0);
    if (bits % 64)
        level.back() = full << (bits % 64);
    return level;
}
} // namespace

ClusterMap::ClusterMap(std::uint64_t clusterCount) : m_clusterCount(clusterCount)
{
    if (clusterCount == 0)
        return;
    m_levels.push_back(paddedLevel(clusterCount));
    m_paddingBits = m_levels.front().size() * 64 - clusterCount;
    while (m_levels.back().size() > 1) {
        std::uint64_t bits = m_levels.back().size();
        m_levels.push_back(paddedLevel(bits));
    }
}

bool ClusterMap::contains(std::uint64_t cluster) const
{
    // The bound comes first: past it lie padding bits that read as claimed, and an empty map has
    // no level to look into.
    return cluster < m_clusterCount && (m_levels.front()[cluster / 64] >> (cluster % 64) & 1);
}

std::uint64_t ClusterMap::findClear(std::size_t level, std::uint64_t position) const
{
    const std::vector<std::uint64_t>& words = m_levels[level];
    std::uint64_t index = position / 64;
    if (index >= words.size())
        return npos;
    std::uint64_t clear = ~words[index] & (full << (position % 64));
    if (clear)
        return index * 64 + std::uint64_t(std::countr_zero(clear));
    if (level + 1 == m_levels.size())
        return npos;
    // The next word of this level that is not full, found one level up.
    std::uint64_t next = findClear(level + 1, index + 1);
    if (next == npos)
        return npos;
    // The bit for this word is clear in the level above, so the word is not full and its
    // complement is not zero.
    return next * 64 + std::uint64_t(std::countr_zero(~words[next]));
}

void ClusterMap::setBits(std::size_t index, std::uint64_t mask)
{
    for (std::size_t level = 0; level < m_levels.size(); ++level) {
        std::uint64_t& word = m_levels[level][index];
        word |= mask;
        if (word != full || level + 1 == m_levels.size())
            return;
        // A word that has become full is one bit a level up: filling word 70 sets bit 6 of word 1
        // there.
        mask = std::uint64_t(1) << (index % 64);
        index /= 64;
    }
}

void ClusterMap::claim(std::uint64_t first, std::uint64_t count, bool reporting, const AgainReport& again)
{
    const std::uint64_t end = first + count;
    std::uint64_t position = first;
    while (position < end) {
        if (!reporting) {
            position = findClear(0, position);
            if (position == npos || position >= end)
                return;
        }
        std::size_t index = std::size_t(position / 64);
        std::uint64_t wordEnd = std::min(end, (position / 64 + 1) * 64);
        std::uint64_t mask = bitRange(unsigned(position % 64), unsigned(wordEnd - index * std::uint64_t(64)));
        if (reporting) {
            // Must run before setBits, which would make every cluster of the range look claimed
            // already. When again returns false, the remaining words take the quiet path through
            // findClear.
            for (std::uint64_t before = m_levels.front()[index] & mask; before; before &= before - 1)
                if (!again(index * std::uint64_t(64) + std::uint64_t(std::countr_zero(before)))) {
                    reporting = false;
                    break;
                }
        }
        setBits(index, mask);
        position = wordEnd;
    }
}

std::uint64_t ClusterMap::claimedCount() const
{
    if (m_levels.empty())
        return 0;
    std::uint64_t count = 0;
    for (std::uint64_t word : m_levels.front())
        count += std::uint64_t(std::popcount(word));
    return count - m_paddingBits;
}

std::uint64_t ClusterMap::word(std::size_t index) const
{
    std::uint64_t bits = m_levels.front()[index];
    // Without this mask the preset bits of the last word would pass for claimed clusters.
    if (index + 1 == m_levels.front().size() && m_clusterCount % 64)
        bits &= ~(full << (m_clusterCount % 64));
    return bits;
}

} // namespace brelvaro::check
