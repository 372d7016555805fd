// Streams with holes: filling the holes a write touches, punching new ones
// and finding where data and holes begin. A hole takes no clusters; the
// stream is marked sparse once it has one, and stays so.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterReservation.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/SparseRuns.h"
#include "extension/ntfs/StandardInformation.h"

namespace brelvaro::ntfs {

namespace {
std::uint64_t clustersFor(std::uint64_t bytes, std::uint64_t cluster) { return bytes / cluster + (bytes % cluster != 0); }
constexpr std::uint64_t fillGranuleBytes = 65536;

// The LCN that vcn would have were the runs around it one contiguous piece;
// none when no allocated run gives a position.
std::optional<std::uint64_t> naturalPosition(const RunList& runs, std::uint64_t vcn)
{
    const Run* after = nullptr;
    const Run* before = nullptr;
    for (const Run& run : runs) {
        if (!run.lcn)
            continue;
        if (run.vcn < vcn)
            before = &run;
        else if (!after)
            after = &run;
    }
    if (before)
        return *before->lcn + (vcn - before->vcn);
    if (after && *after->lcn >= after->vcn - vcn)
        return *after->lcn - (after->vcn - vcn);
    return std::nullopt;
}
} // namespace

std::uint16_t NTFSVolume::sparseFlags(const FileData& file, const RunList& runs)
{
    return (file.data.flags & attributeSparse) || hasHoles(runs) ? attributeSparse : 0;
}

void NTFSVolume::markSparse(device::Bytes& record)
{
    for (const RawAttr& attribute : rawAttributes(record).attributes) {
        if (attribute.nonResident)
            continue;
        std::size_t field = 0;
        if (attribute.type == AttrType::standardInformation)
            field = StandardInformation::attributesAt;
        else if (attribute.type == AttrType::fileName)
            field = FileNameValue::attributesAt;
        else
            continue;
        device::ByteView view(record);
        const std::size_t at = std::size_t(attribute.offset);
        const std::size_t value = at + view.u16(at + AttrField::valueOffset);
        if (view.u32(at + AttrField::valueLength) < field + 4)
            continue;
        device::setU32(record, view.u32(value + field) | FileNameValue::sparseFileAttribute, value + field);
    }
}

void NTFSVolume::fillHoles(ClusterReservation& reserved, RunList& runs, std::uint64_t offset, std::uint64_t end)
{
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    // Holes are filled in aligned granules, each placed where it would lie
    // were the stream one piece: writes in random order then still leave a
    // run list short enough for the record.
    const std::uint64_t granule = std::max<std::uint64_t>(1, fillGranuleBytes / cluster);
    const std::uint64_t first = offset / cluster / granule * granule;
    const std::uint64_t last = std::min(clustersFor(end, cluster) / granule * granule
                                            + (clustersFor(end, cluster) % granule ? granule : 0),
                                        mappedClusterCount(runs));
    for (const VCNRange& hole : holesIn(runs, first, last)) {
        std::optional<std::uint64_t> natural = naturalPosition(runs, hole.vcn);
        mapRange(runs, hole.vcn, reserved.allocate(hole.length, natural.value_or(0), !natural));
        // The new clusters are on disk as zeros where the write leaves them,
        // before any record maps them.
        const std::uint64_t start = hole.vcn * cluster;
        const std::uint64_t stop = (hole.vcn + hole.length) * cluster;
        if (start < offset)
            zeroRange(runs, start, std::min(offset, stop));
        if (end < stop)
            zeroRange(runs, std::max(end, start), stop);
    }
}

void NTFSVolume::punchHole(FileReference fileReference, std::uint64_t offset, std::uint64_t length)
{
    const std::uint64_t record = recordOf(fileReference);
    requireWritable();
    FileData file = openFileData(record);
    const std::uint64_t size = file.data.dataSize;
    if (length == 0 || offset >= size)
        return;
    const std::uint64_t end = length > size - offset ? size : offset + length;
    if (file.data.isResident()) {
        device::Bytes value = *file.data.residentValue;
        std::fill(value.begin() + std::ptrdiff_t(offset), value.begin() + std::ptrdiff_t(end), 0);
        if (!keptResident(file, value))
            throw device::NTFSError::unsupported("MFT-Eintrag voll (Datei zu stark zerstückelt oder Ordnereintrag zu groß)");
        finishFileData(file, true);
        return;
    }
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    RunList runs = file.data.runs;
    const std::uint64_t mapped = mappedClusterCount(runs);
    const std::uint64_t firstWhole = std::min(clustersFor(offset, cluster), mapped);
    // The last cluster of the data counts as whole: nothing after the end is read.
    const std::uint64_t endWhole = std::max(firstWhole, std::min(end == size ? mapped : end / cluster, mapped));
    const std::uint64_t initialized = file.data.initializedSize;
    // Partial clusters at the edges keep their place and read as zeros.
    zeroRange(runs, offset, std::min({end, firstWhole * cluster, std::max(offset, initialized)}));
    zeroRange(runs, std::max(offset, endWhole * cluster), std::min(end, std::max(offset, initialized)));
    std::vector<ClusterPiece> freed = punchRange(runs, firstWhole, endWhole);
    const std::uint16_t flags = sparseFlags(file, runs);
    placeData(file, encodeNonResidentAttribute(AttrType::data, "", runs, file.data.allocatedSize, size,
                                               initialized, flags));
    if (flags)
        markSparse(file.bytes);
    // The record that no longer maps the clusters is on disk before they are free.
    finishFileData(file, true);
    freeClusters(freed);
}

std::optional<std::uint64_t> NTFSVolume::seekData(FileReference fileReference, std::uint64_t offset, bool hole)
{
    const std::uint64_t record = recordOf(fileReference);
    MFTRecord parsed = readRecord(record);
    if (!parsed.inUse())
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    std::optional<AttrStream> found = stream(allAttributes(parsed), AttrType::data, "");
    const std::uint64_t size = found ? found->dataSize : 0;
    if (offset >= size)
        return std::nullopt;
    if (found->residentValue)
        return hole ? size : offset;
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    for (const Run& run : found->runs) {
        if (run.length > UINT64_MAX / cluster - run.vcn)
            throw device::NTFSError::corrupt("Run-Liste");
        const std::uint64_t stop = (run.vcn + run.length) * cluster;
        if (stop <= offset || bool(run.lcn) == hole)
            continue;
        const std::uint64_t start = std::max(offset, run.vcn * cluster);
        if (start >= size)
            break;
        return start;
    }
    // Past the last run there is only the end of the data, itself a hole.
    if (hole)
        return size;
    return std::nullopt;
}

} // namespace brelvaro::ntfs
