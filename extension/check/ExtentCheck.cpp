#include "extension/check/ExtentCheck.h"

#include <algorithm>

#include "extension/check/FindingText.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/CompressedRead.h"
#include "extension/ntfs/Lznt1.h"

namespace brelvaro::check {

namespace {
// Neither compressed (0x0001) nor sparse (0x8000): then the runs must cover
// the allocated size exactly.
constexpr std::uint16_t compressedOrSparse = ntfs::attributeCompressed | ntfs::attributeSparse;

// A compressed stream as the engine reads it: a compressed attribute without
// a unit size reads as it is stored.
bool compressedStream(const ntfs::Attribute& attribute)
{
    return attribute.isCompressed() && attribute.compressionUnit != 0;
}

unsigned __int128 clusterCount(const ntfs::RunList& runs)
{
    unsigned __int128 sum = 0;
    for (const ntfs::Run& run : runs)
        sum += run.length;
    return sum;
}
} // namespace

ExtentCheck::ExtentCheck(ntfs::NTFSVolume& volume, std::uint64_t totalClusters, Report problem)
    : m_volume(volume), m_clusterSize(std::uint64_t(volume.clusterSize())), m_totalClusters(totalClusters),
      m_problem(std::move(problem))
{
}

void ExtentCheck::check(std::uint64_t record, std::vector<const ntfs::Attribute*> extents)
{
    if (extents.empty())
        return;
    std::stable_sort(extents.begin(), extents.end(),
                     [](const ntfs::Attribute* a, const ntfs::Attribute* b) { return a->startVCN < b->startVCN; });
    std::optional<ntfs::RunList> runs = joinedRuns(record, extents);
    // Only the extent at VCN 0 carries the sizes.
    const ntfs::Attribute& first = *extents.front();
    if (!runs || first.startVCN != 0)
        return;
    const unsigned __int128 clusters = clusterCount(*runs);
    checkAllocation(record, first, clusters);
    // Offsets into a stream beyond 64 bits are never read.
    if (compressedStream(first) && clusters <= UINT64_MAX / m_clusterSize)
        checkCompressedUnits(record, first, *runs);
}

std::optional<ntfs::RunList> ExtentCheck::joinedRuns(std::uint64_t record, const std::vector<const ntfs::Attribute*>& extents)
{
    const ntfs::Attribute& first = *extents.front();
    auto where = [&] { return attributeText(record, first.type, first.name); };
    bool follow = true;
    unsigned __int128 expected = 0; // the VCN the next extent starts at
    for (const ntfs::Attribute* extent : extents) {
        if (extent->startVCN > expected) {
            m_problem(where() + ": Teile lassen VCN " + decimalText(expected) + " bis " +
                      std::to_string(extent->startVCN - 1) + " aus");
            follow = false;
        } else if (extent->startVCN < expected) {
            m_problem(where() + ": Teile überschneiden sich ab VCN " + std::to_string(extent->startVCN));
            follow = false;
        }
        expected = std::max(expected, extent->startVCN + clusterCount(extent->runs));
    }
    if (!follow)
        return std::nullopt;
    ntfs::RunList runs;
    for (const ntfs::Attribute* extent : extents)
        runs.insert(runs.end(), extent->runs.begin(), extent->runs.end());
    return runs;
}

void ExtentCheck::checkAllocation(std::uint64_t record, const ntfs::Attribute& first, unsigned __int128 clusters)
{
    // A sparse stream is not compared with its runs; a compressed one is,
    // holes included, as the engine reads it.
    if ((first.flags & compressedOrSparse) != 0 && !compressedStream(first))
        return;
    if (first.allocatedSize != clusters * m_clusterSize)
        m_problem(attributeText(record, first.type) + ": belegte Größe " + std::to_string(first.allocatedSize) +
                  " passt nicht zu " + decimalText(clusters) + " Clustern");
}

void ExtentCheck::checkCompressedUnits(std::uint64_t record, const ntfs::Attribute& first, const ntfs::RunList& runs)
{
    if (!ntfs::compressedLayoutReadable(m_clusterSize, first.compressionUnit)) {
        m_problem(attributeText(record, first.type, first.name) + ": Kompressionseinheit " +
                  std::to_string(first.compressionUnit) + " nicht lesbar bei " + std::to_string(m_clusterSize) +
                  " Bytes je Cluster");
        return;
    }
    const std::uint64_t unitClusters = std::uint64_t(1) << first.compressionUnit;
    // A unit inside one run is all data or all hole; only the units where
    // runs meet can hold both, and only those are compressed.
    std::vector<std::uint64_t> units;
    for (const ntfs::Run& run : runs) {
        if (run.length == 0)
            continue;
        units.push_back(run.vcn / unitClusters);
        units.push_back((run.vcn + (run.length - 1)) / unitClusters);
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    // The engine reads no unit past the data.
    const std::uint64_t unitBytes = unitClusters * m_clusterSize;
    const std::uint64_t dataUnits = first.dataSize / unitBytes + (first.dataSize % unitBytes != 0);
    std::size_t nextRun = 0;
    for (std::uint64_t unit : units) {
        if (unit >= dataUnits)
            break;
        checkUnit(record, first, runs, nextRun, unit * unitClusters, unitClusters);
    }
}

void ExtentCheck::checkUnit(std::uint64_t record, const ntfs::Attribute& first, const ntfs::RunList& runs, std::size_t& nextRun,
                            std::uint64_t firstCluster, std::uint64_t unitClusters)
{
    const std::uint64_t end = firstCluster + unitClusters;
    while (nextRun < runs.size() && runs[nextRun].vcn + runs[nextRun].length <= firstCluster)
        ++nextRun;
    std::uint64_t stored = 0;
    bool holeSeen = false, dataAfterHole = false, outside = false;
    for (std::size_t i = nextRun; i < runs.size() && runs[i].vcn < end; ++i) {
        const ntfs::Run& run = runs[i];
        const std::uint64_t from = std::max(run.vcn, firstCluster);
        const std::uint64_t count = std::min(run.vcn + run.length, end) - from;
        if (!run.lcn) {
            holeSeen = true;
            continue;
        }
        dataAfterHole |= holeSeen;
        outside |= run.length > m_totalClusters || *run.lcn > m_totalClusters - run.length;
        stored += count;
    }
    // Clusters past the last run are holes too.
    if (stored == 0 || stored == unitClusters || outside)
        return; // a hole, stored as it is, or reported with its run
    auto where = [&] {
        return attributeText(record, first.type, first.name) + ": komprimierte Einheit bei VCN " +
               std::to_string(firstCluster);
    };
    if (dataAfterHole) {
        m_problem(where() + " mit Daten hinter einer Lücke");
        return;
    }
    try {
        device::Bytes packed = m_volume.records().readRuns(runs, firstCluster * m_clusterSize,
                                                           std::size_t(stored * m_clusterSize));
        device::Bytes plain(std::size_t(unitClusters * m_clusterSize));
        ntfs::Lznt1::decompress(packed, plain);
    } catch (const device::NTFSError& error) {
        m_problem(where() + " nicht lesbar (" + error.description() + ")");
    }
}

} // namespace brelvaro::check
