/*
 * Edits run lists by VCN range and answers questions about their holes. Mapping, punching and
 * cutting all go through replaceRange(), which splits runs at the range's borders, swaps the runs
 * between them for a replacement and lets joinNeighbours() merge and renumber the result. Clusters
 * that drop out are only returned as pieces, not freed here, so the caller decides when to release
 * them.
 */
#include "extension/ntfs/SparseRuns.h"

#include <algorithm>
#include <cassert>

namespace brelvaro::ntfs {

namespace {
// Splits the run that crosses vcn so that a run starts there; vcn at the end
// of the runs is left as it is.
void splitAt(RunList& runs, std::uint64_t vcn)
{
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& run = runs[i];
        // A border that already falls between two runs needs no split, which also avoids empty
        // runs.
        if (vcn <= run.vcn || vcn >= run.vcn + run.length)
            continue;
        // Splitting 10 clusters at VCN 0, LCN 100 at VCN 4 leaves 4 at LCN 100 and a tail of 6 at
        // LCN 104.
        std::uint64_t head = vcn - run.vcn;
        Run tail{vcn, run.lcn ? std::optional<std::uint64_t>(*run.lcn + head) : std::nullopt, run.length - head};
        // Must come after tail took the old length and before insert(), which may move the
        // vector's storage and leave run dangling.
        run.length = head;
        runs.insert(runs.begin() + std::ptrdiff_t(i) + 1, tail);
        return;
    }
}

bool continues(const Run& before, const Run& after)
{
    if (!before.lcn && !after.lcn)
        return true;
    return before.lcn && after.lcn && *before.lcn + before.length == *after.lcn;
}

void joinNeighbours(RunList& runs)
{
    RunList joined;
    joined.reserve(runs.size());
    for (const Run& run : runs) {
        if (run.length == 0)
            continue;
        if (!joined.empty() && continues(joined.back(), run))
            joined.back().length += run.length;
        else
            joined.push_back(run);
    }
    // Numbers the runs anew from the first one's VCN, so the lengths alone decide the later
    // positions.
    std::uint64_t vcn = joined.empty() ? 0 : joined.front().vcn;
    for (Run& run : joined) {
        run.vcn = vcn;
        vcn += run.length;
    }
    runs.swap(joined);
}

// Takes [first, end) out of the runs and puts replacement in its place.
std::vector<ClusterPiece> replaceRange(RunList& runs, std::uint64_t first, std::uint64_t end,
                                       const RunList& replacement)
{
    assert(first <= end && end <= mappedClusterCount(runs));
    // After both splits each run lies wholly inside or wholly outside the range.
    splitAt(runs, first);
    splitAt(runs, end);
    std::vector<ClusterPiece> removed;
    RunList result;
    result.reserve(runs.size() + replacement.size());
    bool inserted = false;
    for (const Run& run : runs) {
        if (run.vcn >= first && run.vcn + run.length <= end && run.length > 0) {
            if (run.lcn)
                removed.push_back({*run.lcn, run.length});
            if (!inserted) {
                result.insert(result.end(), replacement.begin(), replacement.end());
                inserted = true;
            }
            continue;
        }
        // Reached when the range is empty: nothing is removed, and the replacement goes before the
        // first run at or after end.
        if (!inserted && run.vcn >= end) {
            result.insert(result.end(), replacement.begin(), replacement.end());
            inserted = true;
        }
        result.push_back(run);
    }
    // An empty range at the very end, or an empty list, has no run to trigger the insertion.
    if (!inserted)
        result.insert(result.end(), replacement.begin(), replacement.end());
    if (!result.empty())
        result.front().vcn = 0;
    runs.swap(result);
    joinNeighbours(runs);
    return removed;
}
} // namespace

std::uint64_t mappedClusterCount(const RunList& runs)
{
    // Relies on the runs being in VCN order; a hole at the end counts too.
    return runs.empty() ? 0 : runs.back().vcn + runs.back().length;
}

std::uint64_t allocatedClusterCount(const RunList& runs)
{
    std::uint64_t count = 0;
    for (const Run& run : runs)
        if (run.lcn)
            count += run.length;
    return count;
}

bool hasHoles(const RunList& runs)
{
    return std::any_of(runs.begin(), runs.end(), [](const Run& run) { return !run.lcn && run.length > 0; });
}

std::vector<VCNRange> holesIn(const RunList& runs, std::uint64_t first, std::uint64_t end)
{
    std::vector<VCNRange> holes;
    for (const Run& run : runs) {
        if (run.lcn)
            continue;
        std::uint64_t from = std::max(first, run.vcn);
        std::uint64_t to = std::min(end, run.vcn + run.length);
        // A hole over [4, 10) asked for [6, 20) gives VCN 6, length 4. The test also keeps to -
        // from from wrapping when they don't overlap.
        if (from < to)
            holes.push_back({from, to - from});
    }
    return holes;
}

void appendHole(RunList& runs, std::uint64_t count)
{
    if (count == 0)
        return;
    runs.push_back({mappedClusterCount(runs), std::nullopt, count});
    // Merges the new hole with one already at the end.
    joinNeighbours(runs);
}

std::vector<ClusterPiece> mapRange(RunList& runs, std::uint64_t first, const std::vector<ClusterPiece>& pieces)
{
    RunList replacement;
    std::uint64_t vcn = first;
    for (const ClusterPiece& piece : pieces) {
        replacement.push_back({vcn, piece.lcn, piece.length});
        vcn += piece.length;
    }
    // The loop has moved vcn to the end of the range, so the pieces' total length decides how much
    // is replaced.
    return replaceRange(runs, first, vcn, replacement);
}

std::vector<ClusterPiece> punchRange(RunList& runs, std::uint64_t first, std::uint64_t end)
{
    if (first >= end)
        return {};
    // Punching [3, 6) in 10 clusters at LCN 100 leaves 3 clusters, a hole of 3 and 4 clusters at
    // LCN 106, and returns 3 clusters at LCN 103.
    return replaceRange(runs, first, end, RunList{{first, std::nullopt, end - first}});
}

std::vector<ClusterPiece> cutRuns(RunList& runs, std::uint64_t count)
{
    std::uint64_t mapped = mappedClusterCount(runs);
    if (count >= mapped)
        return {};
    // A count of 0 empties the list.
    return replaceRange(runs, count, mapped, {});
}

} // namespace brelvaro::ntfs
