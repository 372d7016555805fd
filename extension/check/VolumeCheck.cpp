// The check as a whole: preparation, the order of the passes and the rules
// shared by all of them.
#include "extension/check/VolumeCheck.h"

#include <algorithm>

#include "extension/device/NTFSError.h"

namespace brelvaro::check {

namespace {
// Bytes of the stream that the runs with clusters reach, from VCN 0 on.
std::uint64_t allocatedEnd(const ntfs::RunList& runs, std::uint64_t clusterSize)
{
    std::uint64_t end = 0;
    for (const ntfs::Run& run : runs) {
        if (!run.lcn || run.length > UINT64_MAX - run.vcn)
            continue;
        std::uint64_t clusters = run.vcn + run.length;
        end = std::max(end, clusters > UINT64_MAX / clusterSize ? UINT64_MAX : clusters * clusterSize);
    }
    return end;
}

// Bytes of the distinct clusters inside the volume that the runs map: runs
// that map the same clusters again add no records.
std::uint64_t distinctBytes(const ntfs::RunList& runs, std::uint64_t clusterSize, std::uint64_t totalClusters)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const ntfs::Run& run : runs)
        if (run.lcn && run.length <= totalClusters && *run.lcn <= totalClusters - run.length)
            ranges.emplace_back(*run.lcn, *run.lcn + run.length);
    std::sort(ranges.begin(), ranges.end());
    std::uint64_t clusters = 0, covered = 0;
    for (auto [first, end] : ranges) {
        first = std::max(first, covered);
        if (end > first)
            clusters += end - first;
        covered = std::max(covered, end);
    }
    return clusters * clusterSize;
}
} // namespace

VolumeCheck::VolumeCheck(ntfs::NTFSVolume& volume, bool strictSizes, Progress progress)
    : m_volume(volume), m_strictSizes(strictSizes), m_progress(std::move(progress))
{
}

CheckResult VolumeCheck::run()
{
    prepare();
    checkRecords();
    checkClusterBitmap();
    walkDirectories();
    reportUnreachable();
    return std::move(m_result);
}

void VolumeCheck::prepare()
{
    m_volume.loadUpcase();

    m_totalClusters = m_volume.totalClusters();
    if (m_totalClusters > maxClusters)
        throw device::NTFSError::unsupported("Laufwerk mit mehr als " + std::to_string(maxClusters) + " Clustern");
    // The maps are sized by what the boot sector claims; a volume that does
    // not fit its device fails here instead of after allocating for it.
    if (m_totalClusters > 0)
        m_volume.device().read(m_totalClusters * std::uint64_t(m_volume.clusterSize()) - 1, 1);
    m_claimed = std::make_unique<ClusterMap>(m_totalClusters);
    m_extents.emplace(m_volume, m_totalClusters, [this](std::string text) { problem(std::move(text)); });
    m_recordLimit = recordLimit();

    // A torn write of one of the first records reads from its copy; the
    // two in step again is one safe answer.
    try {
        m_findings.mirrorDifferences = m_volume.mirrorDifferences();
    } catch (const device::NTFSError&) {
    }
    for (std::uint64_t number : m_findings.mirrorDifferences)
        problem("$MFTMirr weicht bei MFT-Eintrag " + std::to_string(number) + " von $MFT ab", true);

    ntfs::MFTRecord mft = m_volume.readRecord(ntfs::SystemRecord::mft);
    std::optional<ntfs::AttrStream> bitmap = m_volume.stream(m_volume.allAttributes(mft), ntfs::AttrType::bitmap, "");
    if (!bitmap)
        throw device::NTFSError::corrupt("$MFT ohne Belegungskarte");
    // Bits past the records the record pass looks at are never asked for.
    m_mftBitmap = m_volume.read(*bitmap, 0, std::int64_t(m_recordLimit / 8 + 1));
}

std::uint64_t VolumeCheck::recordLimit() const
{
    const std::uint64_t cluster = std::uint64_t(m_volume.clusterSize());
    // Only what the $MFT runs really map, and never more than the distinct
    // clusters they map: neither a data size from disk nor runs that repeat
    // can make the pass run long or the working sets grow past the volume.
    std::uint64_t bytes = std::min({m_volume.mftSize(), allocatedEnd(m_volume.mftRuns(), cluster),
                                    distinctBytes(m_volume.mftRuns(), cluster, m_totalClusters)});
    return bytes / std::uint64_t(m_volume.mftRecordSize());
}

bool VolumeCheck::inMFTBitmap(std::uint64_t record) const
{
    std::uint64_t byte = record / 8;
    return byte < m_mftBitmap.size() && (m_mftBitmap[std::size_t(byte)] >> (record % 8) & 1);
}

void VolumeCheck::problem(std::string text, bool repairable)
{
    ++m_findings.problems;
    if (repairable)
        ++m_findings.repairableProblems;
    if (m_result.problems.size() < CheckResult::maxTexts)
        m_result.problems.push_back(std::move(text));
}

bool VolumeCheck::reporting() const
{
    return m_result.problems.size() < CheckResult::maxTexts || m_findings.onlyRepairable();
}

std::string VolumeCheck::lostClustersText(std::uint64_t count)
{
    return std::to_string(count) + " Cluster als belegt markiert, gehören aber zu keinem Eintrag (verlorener Platz)";
}

void VolumeCheck::note(std::string text)
{
    if (m_result.notes.size() < CheckResult::maxTexts)
        m_result.notes.push_back(std::move(text));
}

void VolumeCheck::tell(Pass pass, std::uint64_t done, std::uint64_t total)
{
    if (!m_progress)
        return;
    int percent = total == 0 || done >= total ? 100 : int(done * 100 / total);
    if (done == 0)
        m_lastPercent = -1;
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    m_progress(pass, percent);
}

} // namespace brelvaro::check

namespace brelvaro::ntfs {

ntfs::NTFSVolume::CheckResult ntfs::NTFSVolume::check(bool strictSizes)
{
    return check::VolumeCheck(*this, strictSizes).run();
}

} // namespace brelvaro::ntfs
