// MFT record allocation through the $MFT bitmap, growing the $MFT and its
// bitmap when the records run out.
#include "extension/ntfs/RecordAllocator.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterReservation.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/RunList.h"

namespace brelvaro::ntfs {

namespace {
// The lowest record a create may take. Records below it are never handed
// out, even when free, though only those below SystemRecord::firstUserRecord
// belong to the system.
constexpr std::uint64_t firstNewRecord = 64;
constexpr std::uint64_t growthRecords = 64;
constexpr std::uint64_t slotBatchBytes = 1024 * 1024;
constexpr std::uint64_t largestStepBytes = 16 * 1024 * 1024;

struct LocatedAttribute {
    RawAttr raw;
    Attribute parsed;
};

std::optional<LocatedAttribute> findUnnamed(const device::Bytes& record, const RawAttributes& listed, std::uint32_t type)
{
    for (const RawAttr& raw : listed.attributes)
        if (raw.type == type && raw.name.empty())
            return LocatedAttribute{raw, parseAttribute(std::span(record).subspan(std::size_t(raw.offset),
                                                                                 std::size_t(raw.length)))};
    return std::nullopt;
}

std::optional<LocatedAttribute> findUnnamed(const device::Bytes& record, std::uint32_t type)
{
    return findUnnamed(record, rawAttributes(record), type);
}

LocatedAttribute mftBitmap(const device::Bytes& record0, const RawAttributes& listed)
{
    std::optional<LocatedAttribute> bitmap = findUnnamed(record0, listed, AttrType::bitmap);
    if (!bitmap)
        throw device::NTFSError::corrupt("$MFT ohne Belegungskarte");
    return *std::move(bitmap);
}

LocatedAttribute mftBitmap(const device::Bytes& record0) { return mftBitmap(record0, rawAttributes(record0)); }

std::uint64_t divideRoundingUp(std::uint64_t value, std::uint64_t unit)
{
    return value / unit + (value % unit != 0);
}

std::uint8_t bitMask(std::uint64_t number) { return std::uint8_t(1u << (number % 8)); }

} // namespace

// The size on disk may claim far more, in a sparse run. Read through the
// metadata cache, which every write of the bitmap updates.
device::Bytes RecordAllocator::usefulBitmap(const Attribute& bitmap)
{
    std::optional<AttrStream> bits = streamOf({bitmap}, AttrType::bitmap, "");
    if (bits->residentValue)
        return *bits->residentValue;
    const std::uint64_t count = usefulBitmapSize(*bits);
    return count == 0 ? device::Bytes{} : m_records.readMetadata(*bits, 0, std::size_t(count));
}

std::uint64_t RecordAllocator::usefulBitmapSize(const AttrStream& bits) const
{
    if (bits.residentValue)
        return bits.residentValue->size();
    const std::uint64_t records = std::min(m_records.recordCount(), m_recordLimit);
    return std::min(bits.dataSize, (records + 7) / 8);
}

// The non-resident $MFT bitmap is read in pieces on a fixed grid, so that the
// search and the one-byte reads around it meet the same cached piece.
constexpr std::uint64_t mftBitmapPieceBytes = 4096;

device::Bytes RecordAllocator::bitmapPiece(const AttrStream& bits, std::uint64_t first)
{
    const std::uint64_t count = std::min(mftBitmapPieceBytes, usefulBitmapSize(bits) - first);
    if (bits.residentValue)
        return device::Bytes(bits.residentValue->begin() + std::ptrdiff_t(first),
                     bits.residentValue->begin() + std::ptrdiff_t(first + count));
    return m_records.readMetadata(bits, first, std::size_t(count));
}

std::uint8_t RecordAllocator::bitmapByte(const AttrStream& bits, std::uint64_t byte)
{
    const std::uint64_t first = byte / mftBitmapPieceBytes * mftBitmapPieceBytes;
    return bitmapPiece(bits, first)[std::size_t(byte - first)];
}

std::uint64_t RecordAllocator::lowestFreeRecord(const Attribute& bitmap, std::uint64_t from)
{
    std::optional<AttrStream> bits = streamOf({bitmap}, AttrType::bitmap, "");
    const std::uint64_t size = usefulBitmapSize(*bits);
    // Whole bytes of used records first, then bits.
    std::uint64_t number = from;
    while (number / 8 < size) {
        const std::uint64_t first = number / 8 / mftBitmapPieceBytes * mftBitmapPieceBytes;
        const device::Bytes piece = bitmapPiece(*bits, first);
        const std::uint64_t end = first + piece.size();
        while (number / 8 < end && piece[std::size_t(number / 8 - first)] == 0xFF)
            number = (number / 8 + 1) * 8;
        while (number / 8 < end && (piece[std::size_t(number / 8 - first)] & bitMask(number)))
            ++number;
        if (number / 8 < end)
            return number;
    }
    return number;
}

struct RecordAllocator::Growth {
    explicit Growth(ClusterAllocator& clusters) : reserved(clusters) {}
    bool recordChanged = false;
    std::optional<RunList> mftRuns; // the $MFT data once record 0 is on disk
    std::uint64_t mftSize = 0;
    // Every cluster this allocation took; record 0 on disk does not refer to
    // them until it is written.
    ClusterReservation reserved;
};

void RecordAllocator::mark(std::uint64_t number, bool inUse)
{
    m_records.requireWritable();
    device::Bytes record0 = m_records.readRecordBytes(SystemRecord::mft);
    LocatedAttribute bitmap = mftBitmap(record0);
    const std::uint64_t byte = number / 8;
    auto change = [&](std::uint8_t& bits) {
        bits = inUse ? std::uint8_t(bits | bitMask(number)) : std::uint8_t(bits & ~bitMask(number));
    };
    // The number may come from a damaged reference: never write past the bitmap.
    if (bitmap.parsed.isResident()) {
        if (byte >= bitmap.parsed.residentValue->size())
            throw device::NTFSError::corrupt("MFT-Eintrag " + std::to_string(number) + " liegt hinter der Belegungskarte");
        std::size_t attribute = std::size_t(bitmap.raw.offset);
        std::size_t value = attribute + device::ByteView(record0).u16(attribute + AttrField::valueOffset);
        change(record0[value + std::size_t(byte)]);
        m_records.writeRecord(SystemRecord::mft, record0);
        if (!inUse)
            m_recordsInUseBelow = std::min(m_recordsInUseBelow, number);
        return;
    }
    if (byte >= std::min(bitmap.parsed.dataSize, bitmap.parsed.initializedSize))
        throw device::NTFSError::corrupt("MFT-Eintrag " + std::to_string(number) + " liegt hinter der Belegungskarte");
    // Through the cache allocateRecord() reads, so that both meet the same piece.
    std::optional<AttrStream> stored = streamOf({bitmap.parsed}, AttrType::bitmap, "");
    device::Bytes bits = byte < usefulBitmapSize(*stored) ? device::Bytes{bitmapByte(*stored, byte)}
                                                     : m_records.readRuns(bitmap.parsed.runs, byte, 1);
    change(bits[0]);
    m_records.writeRuns(bitmap.parsed.runs, byte, bits);
    if (!inUse)
        m_recordsInUseBelow = std::min(m_recordsInUseBelow, number);
}

RecordAllocator::Slot RecordAllocator::allocate()
{
    m_records.requireWritable();
    device::Bytes record0 = m_records.readRecordBytes(SystemRecord::mft);
    const RawAttributes listed = rawAttributes(record0);
    if (std::any_of(listed.attributes.begin(), listed.attributes.end(),
                    [](const RawAttr& a) { return a.type == AttrType::attributeList; }))
        throw device::NTFSError::unsupported("stark zerstückelte MFT");
    LocatedAttribute located = mftBitmap(record0, listed);

    // The lowest free record, searched from the first one that may be free.
    std::optional<AttrStream> bits = streamOf({located.parsed}, AttrType::bitmap, "");
    const std::uint64_t usefulRecords = usefulBitmapSize(*bits) * 8;
    std::uint64_t from = std::max(firstNewRecord, std::min(m_recordsInUseBelow, usefulRecords));
    const std::uint64_t number = lowestFreeRecord(located.parsed, from);

    const std::uint64_t recordSize = m_records.recordBytes();
    // A full record 0, no space for the bitmap or a failed write gives the
    // new clusters back.
    // Only the resident bitmap and a grown one are held whole; otherwise the
    // one byte that changes.
    const bool whole = located.parsed.isResident() || number / 8 >= usefulRecords / 8;
    device::Bytes bitmap = whole ? usefulBitmap(located.parsed) : device::Bytes{bitmapByte(*bits, number / 8)};
    const std::size_t changed = whole ? std::size_t(number / 8) : 0;
    Growth growth(m_clusters);
    if ((number + 1) * recordSize > m_records.mftSize())
        growMFT(record0, number, growth);
    if (whole && number / 8 >= bitmap.size())
        growBitmap(record0, bitmap, number, growth);
    growth.reserved.keep();
    bitmap[changed] |= bitMask(number);

    if (growth.recordChanged) {
        device::Bytes disk = record0;
        protectFixups(disk);
        m_records.writeRuns(m_records.mftRuns(), 0, disk);
        // Only now does the $MFT on disk describe the new slots; until then a
        // failure leaves memory as the disk has it.
        if (growth.mftRuns) {
            m_records.setMFT(*std::move(growth.mftRuns), growth.mftSize);
        }
        m_records.writeMirror(SystemRecord::mft, disk);
    }

    // record0 is what the disk holds now, grown or not: no need to read it again.
    device::Bytes current = std::move(record0);
    if (growth.recordChanged)
        located = mftBitmap(current);
    if (located.parsed.isResident()) {
        replaceAttribute(current, std::size_t(located.raw.offset), std::size_t(located.raw.length),
                         encodeResidentAttribute(AttrType::bitmap, "", bitmap, 0, false));
        m_records.writeRecord(SystemRecord::mft, current);
    } else {
        m_records.writeRuns(located.parsed.runs, number / 8, std::span(bitmap).subspan(changed, 1));
    }
    m_recordsInUseBelow = number + 1;

    // The sequence number carries on from the slot's last use; an unreadable
    // slot simply starts again at 1.
    try {
        device::Bytes slot = m_records.readRecordBytes(number);
        std::uint16_t sequence = device::ByteView(slot).u16(RecordField::sequence);
        return {number, sequence == 0 ? std::uint16_t(1) : sequence};
    } catch (const device::NTFSError&) {
        return {number, 1};
    }
}

void RecordAllocator::growMFT(device::Bytes& record0, std::uint64_t record, Growth& growth)
{
    std::optional<LocatedAttribute> data = findUnnamed(record0, AttrType::data);
    if (!data || data->parsed.isResident())
        throw device::NTFSError::corrupt("$MFT ohne Daten");
    const std::uint64_t recordSize = m_records.recordBytes();
    const std::uint64_t cluster = m_records.clusterBytes();
    const std::uint64_t oldAllocated = data->parsed.allocatedSize;
    // The new slots fill the allocation past the data size: a size no
    // clusters back would have them built by the billion.
    std::uint64_t mappedClusters = 0;
    bool fits = true;
    for (const ClusterPiece& piece : piecesOf(data->parsed.runs)) {
        fits = fits && piece.length <= UINT64_MAX / cluster - mappedClusters;
        mappedClusters = fits ? mappedClusters + piece.length : 0;
    }
    if (!fits || oldAllocated != mappedClusters * cluster)
        throw device::NTFSError::corrupt("$MFT-Zuordnung " + std::to_string(oldAllocated) + " passt nicht zu seinen Runs");

    // Room for the record handed out even when a damaged bitmap claims
    // records past the end.
    const std::uint64_t neededBytes = (record + 1) * recordSize;
    const std::uint64_t needed = neededBytes > oldAllocated ? divideRoundingUp(neededBytes - oldAllocated, cluster) : 1;
    // A step of at least 64 records that grows with the $MFT, up to 16 MiB:
    // each step may land in a new run, and record 0 must hold their list.
    const std::uint64_t smallestStep = std::max(growthRecords * recordSize, cluster);
    const std::uint64_t step = std::min(std::max(smallestStep, oldAllocated / 8), std::max(largestStepBytes, smallestStep));
    std::uint64_t added = std::max(needed, divideRoundingUp(step, cluster));

    RunList runs = data->parsed.runs;
    std::vector<ClusterPiece> pieces;
    for (;;) {
        try {
            pieces = growth.reserved.allocateAfter(runs, added);
            break;
        } catch (const device::NTFSError& error) {
            // A nearly full volume still gets the records it has room for.
            if (error.kind() != device::NTFSError::Kind::noSpace || added == needed)
                throw;
            added = std::max(needed, added / 2);
        }
    }
    mergePiecesIntoRuns(runs, pieces);

    const std::uint64_t allocated = oldAllocated + added * cluster;
    const std::uint64_t newCount = allocated / recordSize;
    const std::uint64_t newSize = newCount * recordSize;
    replaceAttribute(record0, std::size_t(data->raw.offset), std::size_t(data->raw.length),
                     encodeNonResidentAttribute(m_records.clusterBytes(), AttrType::data, "", runs, allocated, newSize, newSize, 0));

    // Fresh slots, not in use, so that every record the $MFT claims reads as one.
    const std::uint64_t oldCount = m_records.mftSize() / recordSize;
    // Written a batch at a time: the gap to fill is as long as the disk says.
    const std::uint64_t batch = std::max<std::uint64_t>(1, slotBatchBytes / recordSize);
    for (std::uint64_t first = oldCount; first < newCount; first += batch) {
        const std::uint64_t last = std::min(newCount, first + batch);
        device::Bytes slots;
        slots.reserve(std::size_t((last - first) * recordSize));
        for (std::uint64_t slot = first; slot < last; ++slot) {
            device::Bytes empty = newRecordBuffer(std::size_t(recordSize), slot, 1, 0);
            protectFixups(empty);
            slots.insert(slots.end(), empty.begin(), empty.end());
        }
        m_records.writeRuns(runs, first * recordSize, slots);
    }
    growth.mftRuns = std::move(runs);
    growth.mftSize = newSize;
    growth.recordChanged = true;
}

void RecordAllocator::growBitmap(device::Bytes& record0, device::Bytes& bitmap, std::uint64_t record, Growth& growth)
{
    const std::uint64_t bytes = record / 64 * 8 + 8;
    bitmap.resize(std::size_t(bytes), 0);
    LocatedAttribute located = mftBitmap(record0);
    if (located.parsed.isResident()) {
        replaceAttribute(record0, std::size_t(located.raw.offset), std::size_t(located.raw.length),
                         encodeResidentAttribute(AttrType::bitmap, "", bitmap, 0, false));
        growth.recordChanged = true;
        return;
    }
    RunList runs = located.parsed.runs;
    std::uint64_t allocated = located.parsed.allocatedSize;
    if (allocated < bytes) {
        const std::uint64_t cluster = m_records.clusterBytes();
        std::uint64_t added = divideRoundingUp(bytes - allocated, cluster);
        mergePiecesIntoRuns(runs, growth.reserved.allocateAfter(runs, added));
        allocated += added * cluster;
    }
    replaceAttribute(record0, std::size_t(located.raw.offset), std::size_t(located.raw.length),
                     encodeNonResidentAttribute(m_records.clusterBytes(), AttrType::bitmap, "", runs, allocated, bytes, bytes, 0));
    // The new bytes must read as zeros before record 0 claims them.
    m_records.writeRuns(runs, 0, bitmap);
    growth.recordChanged = true;
}

} // namespace brelvaro::ntfs
