// Writing a file's unnamed data stream, changing its length and giving back
// clusters beyond its data. Small contents stay resident in the record;
// clusters are always on disk before the record that maps them, and freed
// only after the record that no longer maps them. Clusters a failing change
// allocated go back before it ends.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterReservation.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RunList.h"
#include "extension/ntfs/SparseRuns.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::uint64_t residentLimit = 700;
constexpr std::uint64_t growthCapBytes = 0x1000000;
constexpr std::uint64_t zeroChunkBytes = 1048576;
constexpr std::uint16_t refusedStreamFlags = attributeCompressed | attributeEncrypted;

// Rounds up without adding to bytes first, which could overflow: with 4096-byte clusters, 4097
// bytes need 2 and 0 bytes need 0.
std::uint64_t clustersFor(std::uint64_t bytes, std::uint64_t cluster) { return bytes / cluster + (bytes % cluster != 0); }
} // namespace

NTFSVolume::FileData NTFSVolume::openFileData(std::uint64_t record)
{
    FileData file;
    // A write or a truncation of $MFT or $Bitmap would wreck the volume.
    requireUnprotected(record);
    file.number = record;
    file.bytes = readRecordBytes(record);
    std::uint16_t flags = device::ByteView(file.bytes).u16(RecordField::flags);
    if ((flags & (recordInUse | recordIsDirectory)) != recordInUse)
        throw device::NTFSError::invalidArgument("Eintrag " + std::to_string(record) + " ist keine Datei");
    if (hasAttributeList(file.bytes)) {
        // The names repeat the sizes: they belong in the base record.
        FileRecords::bringNamesIntoBase(*this, record, file.bytes);
        file.records = std::make_shared<FileRecords>(*this, record, file.bytes);
        std::optional<Attribute> data = file.records->assembled(file.bytes, AttrType::data, "");
        if (!data)
            throw device::NTFSError::corrupt("Datei ohne Inhalt-Attribut");
        if (data->flags & refusedStreamFlags)
            throw device::NTFSError::unsupported("komprimierte, verschlüsselte oder lückenhafte Datei");
        file.data = std::move(*data);
        return file;
    }
    MFTRecord parsed = parseRecord(file.bytes, record);
    RawAttributes listed = rawAttributes(file.bytes);
    for (std::size_t i = 0; i < listed.attributes.size(); ++i) {
        if (listed.attributes[i].type == AttrType::data && listed.attributes[i].name.empty()) {
            file.raw = listed.attributes[i];
            file.data = parsed.attributes[i];
            if (file.data.flags & refusedStreamFlags)
                throw device::NTFSError::unsupported("komprimierte, verschlüsselte oder lückenhafte Datei");
            return file;
        }
    }
    throw device::NTFSError::corrupt("Datei ohne Inhalt-Attribut");
}

void NTFSVolume::placeData(FileData& file, const device::Bytes& attribute)
{
    if (!file.records) {
        try {
            replaceAttribute(file.bytes, std::size_t(file.raw.offset), std::size_t(file.raw.length), attribute);
            file.raw.length = std::ptrdiff_t(attribute.size());
            return;
        } catch (const device::NTFSError& error) {
            // A run list the record cannot hold moves to extension records.
            if (error.kind() != device::NTFSError::Kind::unsupported)
                throw;
        }
        file.records = std::make_shared<FileRecords>(*this, file.number, file.bytes);
    }
    file.records->place(file.bytes, AttrType::data, "", attribute);
}

void NTFSVolume::finishFileData(FileData& file, bool dataChanged)
{
    if (file.records)
        file.records->writeBeforeBase();
    if (dataChanged)
        touchAfterDataChange(file.number, file.bytes);
    else
        touchAfterAllocationChange(file.number, file.bytes);
    if (file.records)
        file.records->releaseAfterBase();
}

std::vector<ClusterPiece> NTFSVolume::allocateAfterRuns(ClusterReservation& reserved, const RunList& runs,
                                                        std::uint64_t count)
{
    return reserved.allocateAfter(runs, count);
}

void NTFSVolume::zeroRange(const RunList& runs, std::uint64_t from, std::uint64_t to)
{
    static const device::Bytes zeros(zeroChunkBytes, 0);
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    // Holes read as zeros already.
    for (const Run& run : runs) {
        if (!run.lcn)
            continue;
        std::uint64_t start = std::max(from, run.vcn * cluster);
        std::uint64_t stop = std::min(to, (run.vcn + run.length) * cluster);
        for (std::uint64_t at = start; at < stop;) {
            std::uint64_t piece = std::min(zeroChunkBytes, stop - at);
            writeRuns(runs, at, std::span<const std::uint8_t>(zeros.data(), std::size_t(piece)));
            at += piece;
        }
    }
}

bool NTFSVolume::keptResident(FileData& file, const device::Bytes& value)
{
    try {
        device::Bytes attribute = encodeResidentAttribute(AttrType::data, "", value, 0, false);
        if (file.records)
            file.records->place(file.bytes, AttrType::data, "", attribute);
        else
            replaceAttribute(file.bytes, std::size_t(file.raw.offset), std::size_t(file.raw.length), attribute);
        return true;
    } catch (const device::NTFSError& error) {
        // A record without room sends the content to clusters instead.
        if (error.kind() != device::NTFSError::Kind::unsupported)
            throw;
        return false;
    }
}

void NTFSVolume::moveOutOfRecord(FileData& file, ClusterReservation& reserved, std::uint64_t keepBytes,
                                 std::uint64_t dataSize)
{
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    const device::Bytes& value = *file.data.residentValue;
    keepBytes = std::min<std::uint64_t>(keepBytes, value.size());
    // Only the kept bytes take clusters; the rest of a longer stream is a hole.
    std::uint64_t count = clustersFor(dataSize, cluster);
    std::uint64_t written = clustersFor(keepBytes, cluster);
    RunList runs;
    if (written > 0)
        mergePiecesIntoRuns(runs, reserved.allocate(written, 0, true));
    appendHole(runs, count - written);
    const std::uint16_t flags = hasHoles(runs) ? attributeSparse : 0;
    // The kept bytes are on disk before the record that maps them.
    if (keepBytes > 0) {
        device::Bytes padded(value.begin(), value.begin() + std::ptrdiff_t(keepBytes));
        padded.resize(clustersFor(keepBytes, cluster) * cluster, 0);
        writeRuns(runs, 0, padded);
    }
    placeData(file, encodeNonResidentAttribute(AttrType::data, "", runs, count * cluster, dataSize, keepBytes, flags));
    if (flags)
        markSparse(file.bytes);
    file.data.flags = flags;
    file.data.residentValue.reset();
    file.data.runs = runs;
    file.data.allocatedSize = count * cluster;
    file.data.dataSize = dataSize;
    file.data.initializedSize = keepBytes;
}

void NTFSVolume::write(FileReference fileReference, std::uint64_t offset, std::span<const std::uint8_t> data)
{
    const std::uint64_t record = recordOf(fileReference);
    requireWritable();
    FileData file = openFileData(record);
    // Nothing to store: a write of no bytes never lengthens the file.
    if (data.empty())
        return;
    if (data.size() > UINT64_MAX - offset)
        throw device::NTFSError::invalidName("Schreibposition");
    const std::uint64_t end = offset + data.size();
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    ClusterReservation reserved(m_clusters);

    if (file.data.isResident()) {
        const device::Bytes& old = *file.data.residentValue;
        std::uint64_t newSize = std::max<std::uint64_t>(old.size(), end);
        if (newSize <= residentLimit) {
            device::Bytes value = old;
            value.resize(std::size_t(newSize), 0);
            std::copy(data.begin(), data.end(), value.begin() + std::ptrdiff_t(offset));
            if (keptResident(file, value)) {
                finishFileData(file, true);
                return;
            }
        }
        // Only the old value (at most a record's worth) is moved; the rest of
        // the write takes the non-resident path, so a write far beyond the end
        // never builds a buffer of its whole extent.
        moveOutOfRecord(file, reserved, old.size(), old.size());
    }

    RunList runs = file.data.runs;
    std::uint64_t allocated = file.data.allocatedSize;
    std::uint64_t initialized = file.data.initializedSize;
    std::uint64_t newSize = std::max(file.data.dataSize, end);
    const std::uint64_t firstCluster = offset / cluster;
    if (allocated < newSize && firstCluster > allocated / cluster) {
        // Whole clusters between the allocation and the write stay a hole.
        appendHole(runs, firstCluster - allocated / cluster);
        allocated = firstCluster * cluster;
    }
    fillHoles(reserved, runs, offset, end);
    if (allocated < newSize) {
        std::uint64_t need = clustersFor(newSize - allocated, cluster);
        std::uint64_t extra = std::min(growthCapBytes / cluster, allocated / cluster);
        std::uint64_t count = std::max(need, extra);
        std::vector<ClusterPiece> added;
        try {
            added = allocateAfterRuns(reserved, runs, count);
        } catch (const device::NTFSError& error) {
            if (error.kind() != device::NTFSError::Kind::noSpace || count == need)
                throw;
            count = need;
            added = allocateAfterRuns(reserved, runs, count);
        }
        mergePiecesIntoRuns(runs, added);
        allocated += count * cluster;
    }
    if (initialized < offset)
        zeroRange(runs, initialized, offset);
    writeRuns(runs, offset, data);
    const std::uint16_t flags = sparseFlags(file, runs);
    placeData(file, encodeNonResidentAttribute(AttrType::data, "", runs, allocated, newSize,
                                               std::max(initialized, end), flags));
    if (flags)
        markSparse(file.bytes);
    // The record that maps the new clusters goes to disk now; should that
    // write fail, they stay marked rather than risk being handed out twice.
    reserved.keep();
    finishFileData(file, true);
}

void NTFSVolume::setSize(FileReference fileReference, std::uint64_t size, bool trimOnly)
{
    const std::uint64_t record = recordOf(fileReference);
    requireWritable();
    FileData file = openFileData(record);
    if (size == file.data.dataSize && !trimOnly)
        return;
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    ClusterReservation reserved(m_clusters);

    if (file.data.isResident()) {
        if (size <= residentLimit) {
            device::Bytes value = *file.data.residentValue;
            value.resize(std::size_t(size), 0);
            if (keptResident(file, value)) {
                finishFileData(file, true);
                return;
            }
        }
        moveOutOfRecord(file, reserved, size, size);
        reserved.keep();
        finishFileData(file, true);
        return;
    }

    const RunList& runs = file.data.runs;
    if (size == 0) {
        placeData(file, encodeResidentAttribute(AttrType::data, "", {}, 0, false));
        // The record that no longer maps the clusters is on disk first.
        finishFileData(file, true);
        freeClusters(piecesOf(runs));
        return;
    }
    std::uint64_t needed = clustersFor(size, cluster);
    std::uint64_t have = file.data.allocatedSize / cluster;
    RunList kept = runs;
    std::vector<ClusterPiece> trimmed;
    if (needed < have) {
        kept.clear();
        std::uint64_t covered = 0;
        for (const Run& run : runs) {
            if (covered >= needed) {
                if (run.lcn)
                    trimmed.push_back({*run.lcn, run.length});
            } else if (covered + run.length <= needed) {
                kept.push_back(run);
            } else {
                std::uint64_t keep = needed - covered;
                kept.push_back({run.vcn, run.lcn, keep});
                if (run.lcn)
                    trimmed.push_back({*run.lcn + keep, run.length - keep});
            }
            covered += run.length;
        }
    } else if (needed > have) {
        // The new length reads as zeros and takes no clusters.
        appendHole(kept, needed - have);
    }
    const std::uint16_t flags = sparseFlags(file, kept);
    placeData(file, encodeNonResidentAttribute(AttrType::data, "", kept, needed * cluster, size,
                                               std::min(size, file.data.initializedSize), flags));
    if (flags)
        markSparse(file.bytes);
    reserved.keep();
    // Giving back space beyond the data is no change of the data.
    finishFileData(file, size != file.data.dataSize);
    freeClusters(trimmed);
}

void NTFSVolume::trimAllocation(FileReference fileReference)
{
    const std::uint64_t record = recordOf(fileReference);
    requireUnprotected(record);
    MFTRecord parsed = readRecord(record);
    if (!parsed.inUse() || parsed.isDirectory())
        return;
    const std::vector<Attribute> attributes = allAttributes(std::move(parsed));
    auto data = std::find_if(attributes.begin(), attributes.end(), [](const Attribute& a) {
        return a.type == AttrType::data && a.name.empty() && a.startVCN == 0;
    });
    if (data == attributes.end() || data->isResident() || data->dataSize == 0)
        return;
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    if (clustersFor(data->dataSize, cluster) < data->allocatedSize / cluster)
        setSize(record, data->dataSize, true);
}

} // namespace brelvaro::ntfs
