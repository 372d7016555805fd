/*
 * Builds MFT records and attributes as bytes and edits the attributes inside a record buffer. An
 * encoder returns a finished attribute with its length filled in but instance number 0;
 * insertAttribute() or replaceAttribute() sets that number and hands the bytes to replaceBytes(),
 * the only place where a record's existing contents shift. Offsets and lengths stay multiples of
 * 8, with zeros as padding. A new record holds just the end marker, and attributes go in before it
 * in sorted order.
 */
#include "extension/ntfs/RecordEncoding.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RunList.h"
#include "extension/ntfs/SparseRuns.h"

namespace brelvaro::ntfs {

namespace {
// Callers add 7 first, which makes this round up: 32 + 7 = 39 gives 32, while 33 + 7 = 40 gives
// 40.
std::size_t roundDown8(std::size_t value) { return value / 8 * 8; }

void padTo8(device::Bytes& buffer)
{
    while (buffer.size() % 8 != 0)
        buffer.push_back(0);
}

// Writes the 16 bytes both attribute forms share. The encoders append their own fields right
// behind, so the order and widths here fix the later offsets.
void appendCommonHeader(device::Bytes& out, std::uint32_t type, bool nonResident, std::size_t nameUnits,
                        std::uint16_t nameOffset, std::uint16_t flags)
{
    device::appendU32(out, type);
    device::appendU32(out, 0); // length, filled in at the end
    out.push_back(nonResident ? 1 : 0);
    out.push_back(std::uint8_t(nameUnits));
    device::appendU16(out, nameOffset);
    device::appendU16(out, flags);
    device::appendU16(out, 0); // instance, given by insertAttribute
}

// Strictly greater: for equal names this is false, which is what places a new attribute after its
// equals. A missing or empty up-case table falls back to comparing code units.
bool nameAfter(std::u16string_view existing, std::u16string_view added, const UpcaseTable* upcase)
{
    if (upcase && !upcase->empty())
        return compareNamesOrdering(*upcase, existing, added) > 0;
    return existing.compare(added) > 0;
}
} // namespace

device::Bytes newRecordBuffer(std::size_t recordSize, std::uint64_t number, std::uint16_t sequence, std::uint16_t flags)
{
    device::Bytes record(recordSize, 0);
    // One entry for each 512-byte sector plus one for the sequence number itself: a 1024-byte
    // record gets 3.
    std::uint16_t count = std::uint16_t(recordSize / 512 + 1);
    // The first attribute starts at the next multiple of 8 after the array, whose entries take 2
    // bytes each.
    std::size_t first = roundDown8(RecordField::updateSequenceArray + 2 * count + 7);
    std::copy_n("FILE", 4, record.begin());
    device::setU16(record, RecordField::updateSequenceArray, RecordField::usaOffset);
    device::setU16(record, count, RecordField::usaCount);
    device::setU16(record, sequence, RecordField::sequence);
    device::setU16(record, (flags & recordInUse) ? 1 : 0, RecordField::linkCount);
    device::setU16(record, std::uint16_t(first), RecordField::firstAttribute);
    device::setU16(record, flags, RecordField::flags);
    // The end marker takes 4 bytes; 4 more keep the size in use a multiple of 8.
    device::setU32(record, std::uint32_t(first + 8), RecordField::bytesInUse);
    device::setU32(record, std::uint32_t(recordSize), RecordField::bytesAllocated);
    device::setU32(record, std::uint32_t(number), RecordField::recordNumber);
    device::setU32(record, AttrType::end, first);
    return record;
}

device::Bytes encodeResidentAttribute(std::uint32_t type, std::string_view name, const device::Bytes& value, std::uint16_t flags,
                              bool indexed)
{
    std::u16string units = device::utf16FromUTF8(name);
    // The fixed resident header is 24 bytes, and the name follows it. A name of 5 units ends at
    // 34, so the value starts at 40; padTo8() below must fill exactly that gap, or the stored
    // offset would be wrong.
    std::size_t valueOffset = roundDown8(24 + 2 * units.size() + 7);
    device::Bytes out;
    out.reserve(valueOffset + value.size() + 7);
    appendCommonHeader(out, type, false, units.size(), 24, flags);
    device::appendU32(out, std::uint32_t(value.size()));
    device::appendU16(out, std::uint16_t(valueOffset));
    out.push_back(indexed ? 1 : 0);
    out.push_back(0);
    device::appendUTF16Units(out, units);
    padTo8(out);
    out.insert(out.end(), value.begin(), value.end());
    padTo8(out);
    device::setU32(out, std::uint32_t(out.size()), AttrField::length);
    return out;
}

device::Bytes encodeNonResidentAttribute(std::uint64_t clusterSize, std::uint32_t type, std::string_view name,
                                 const RunList& runs, std::uint64_t allocatedSize, std::uint64_t dataSize,
                                 std::uint64_t initializedSize, std::uint16_t flags)
{
    std::u16string units = device::utf16FromUTF8(name);
    // Sparse and compressed streams carry the clusters they take on disk
    // after the initialized size, which moves the name and the runs back.
    const bool withCompressedSize = flags & (attributeSparse | attributeCompressed);
    const std::size_t nameOffset = withCompressedSize ? 72 : 64;
    std::size_t runsOffset = roundDown8(nameOffset + 2 * units.size() + 7);
    device::Bytes out;
    out.reserve(runsOffset + 8 * runs.size() + 8);
    appendCommonHeader(out, type, true, units.size(), std::uint16_t(nameOffset), flags);
    device::appendU64(out, 0); // starting VCN
    // The last VCN is inclusive: 12288 bytes in clusters of 4096 give 2. With no cluster allocated
    // it becomes -1, all bits set, since the plain formula would be one below zero.
    device::appendU64(out, allocatedSize < clusterSize ? ~0ULL : allocatedSize / clusterSize - 1);
    device::appendU16(out, std::uint16_t(runsOffset));
    device::appendU16(out, 0); // compression unit
    device::appendU32(out, 0);
    device::appendU64(out, allocatedSize);
    device::appendU64(out, dataSize);
    device::appendU64(out, initializedSize);
    if (withCompressedSize)
        device::appendU64(out, allocatedClusterCount(runs) * clusterSize);
    device::appendUTF16Units(out, units);
    padTo8(out);
    device::Bytes encoded = encodeRuns(runs);
    out.insert(out.end(), encoded.begin(), encoded.end());
    padTo8(out);
    device::setU32(out, std::uint32_t(out.size()), AttrField::length);
    return out;
}

// Both checks run before the first change, so a refused edit leaves the record as it was. Bytes
// after the edited range, the end marker among them, move by the difference in size.
void replaceBytes(device::Bytes& record, std::size_t at, std::size_t removing, const device::Bytes& inserting)
{
    device::ByteView view(record);
    std::size_t inUse = view.u32(RecordField::bytesInUse);
    std::size_t allocated = view.u32(RecordField::bytesAllocated);
    // Comparing removing first keeps the subtraction from wrapping.
    if (removing > inUse || at > inUse - removing)
        throw device::NTFSError::corrupt("Attributlänge");
    std::size_t newInUse = inUse - removing + inserting.size();
    if (newInUse > allocated || record.size() < allocated)
        throw device::NTFSError::unsupported("MFT-Eintrag voll (Datei zu stark zerstückelt oder Ordnereintrag zu groß)");
    std::size_t length = record.size();
    record.erase(record.begin() + std::ptrdiff_t(at), record.begin() + std::ptrdiff_t(at + removing));
    record.insert(record.begin() + std::ptrdiff_t(at), inserting.begin(), inserting.end());
    // After growth this cuts bytes past the used part, which fits because newInUse is at most
    // allocated; after shrinking it refills the tail with zeros.
    record.resize(length, 0);
    device::setU32(record, std::uint32_t(newInUse), RecordField::bytesInUse);
}

// The old instance number is read before its bytes are overwritten. Should the new attribute not
// fit, replaceBytes() throws and the old one stays.
void replaceAttribute(device::Bytes& record, std::size_t at, std::size_t length, device::Bytes attribute)
{
    std::uint16_t instance = device::ByteView(record).u16(at + AttrField::instance);
    device::setU16(attribute, instance, AttrField::instance);
    replaceBytes(record, at, length, attribute);
}

void insertAttribute(device::Bytes attribute, device::Bytes& record, const UpcaseTable* upcase)
{
    std::uint16_t instance = device::ByteView(record).u16(RecordField::nextInstance);
    device::setU16(attribute, instance, AttrField::instance);
    device::ByteView header(attribute);
    std::uint32_t type = header.u32(AttrField::type);
    std::u16string name;
    if (std::size_t units = header.u8(AttrField::nameLength))
        name = header.utf16Units(header.u16(AttrField::nameOffset), units);

    RawAttributes listed = rawAttributes(record);
    std::size_t at = std::size_t(listed.endOffset);
    for (const RawAttr& existing : listed.attributes) {
        // The first attribute that sorts after the new one marks the place. If none does, the
        // place stays at the end offset, ahead of the end marker.
        if (existing.type > type || (existing.type == type && nameAfter(device::utf16FromUTF8(existing.name), name, upcase))) {
            at = std::size_t(existing.offset);
            break;
        }
    }
    replaceBytes(record, at, 0, attribute);
    // Advanced only once the insertion has succeeded, so a record too full for the attribute keeps
    // its counter too. After 65535 the number wraps to 0.
    device::setU16(record, std::uint16_t(instance + 1), RecordField::nextInstance);
}

} // namespace brelvaro::ntfs
