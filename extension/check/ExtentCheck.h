#pragma once
// One non-resident attribute checked as the stream its extents make up
// together: in one record, or split by VCN over the records an attribute
// list names. The extents must follow each other from VCN 0 without gap or
// overlap, the allocated size that the first one carries must match the
// runs, and a compressed stream must be one the engine reads: its unit size,
// and in every unit that is neither all clusters nor all holes, LZNT1 data
// in the clusters before its holes that decodes within the unit.
// Refers to the volume for the compressed units' bytes; holds no state
// between checks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::check {

class ExtentCheck {
public:
    using Report = std::function<void(std::string text)>;

    ExtentCheck(ntfs::NTFSVolume& volume, std::uint64_t totalClusters, Report problem);

    // extents: every extent of one attribute of the file whose base record
    // is record, in any order; the texts name that record.
    void check(std::uint64_t record, std::vector<const ntfs::Attribute*> extents);

private:
    // The runs of all extents, in VCN order; none when they do not follow each other.
    std::optional<ntfs::RunList> joinedRuns(std::uint64_t record, const std::vector<const ntfs::Attribute*>& extents);
    // clusters: of all runs, holes included.
    void checkAllocation(std::uint64_t record, const ntfs::Attribute& first, unsigned __int128 clusters);
    void checkCompressedUnits(std::uint64_t record, const ntfs::Attribute& first, const ntfs::RunList& runs);
    // One unit from firstCluster on; nextRun: the first run that may reach
    // it, moved on as the units ascend.
    void checkUnit(std::uint64_t record, const ntfs::Attribute& first, const ntfs::RunList& runs, std::size_t& nextRun,
                   std::uint64_t firstCluster, std::uint64_t unitClusters);

    ntfs::NTFSVolume& m_volume;
    std::uint64_t m_clusterSize;
    std::uint64_t m_totalClusters;
    Report m_problem;
};

} // namespace brelvaro::check
