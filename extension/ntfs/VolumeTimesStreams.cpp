// Time stamps wherever NTFS keeps copies of them, and named data streams.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/ClusterReservation.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RunList.h"
#include "extension/ntfs/StandardInformation.h"

namespace brelvaro::ntfs {

namespace {
// Changes a file's time stamps and writes, replaces or removes its named data streams. setTimes
// patches the stored values where they lie in the record. setStream edits a copy of the record in
// memory: it tries a resident value first, then the same with the file's content moved out, then
// clusters of its own. What the record cannot take goes through placeStreamOutside, as does each
// change to a record with an attribute list, by way of setListedStream. A stream's new clusters
// are written before the record that maps them, and the old ones are freed last.
constexpr std::uint64_t residentStreamLimit = 256;

// An empty field leaves the stored time as it is.
struct NewTimes {
    std::optional<std::uint64_t> created, modified, accessed;
};

// A new modification time also becomes the change time; setting only the creation or access time
// leaves the change time alone.
void applyTimes(FileTimes& stored, const NewTimes& times)
{
    if (times.created)
        stored.created = *times.created;
    if (times.modified)
        stored.modified = stored.changed = *times.modified;
    if (times.accessed)
        stored.accessed = *times.accessed;
}

// Writes a stream's content into new clusters of the reservation and
// returns its attribute, for the record to take.
device::Bytes streamInNewClusters(RecordStore& records, ClusterReservation& reserved, std::uint64_t clusterBytes,
                                  std::string_view name, const device::Bytes& data)
{
    // Rounds up: with clusters of 4096 bytes, 5000 bytes give (5000 + 4095) / 4096 = 2 clusters.
    // Empty data would still take one.
    const std::uint64_t count = std::max<std::uint64_t>(1, (data.size() + clusterBytes - 1) / clusterBytes);
    RunList runs;
    mergePiecesIntoRuns(runs, reserved.allocate(count, 0, true));
    device::Bytes padded = data;
    // Zeros fill the last cluster, 3192 of them for 5000 bytes in two clusters of 4096. The
    // attribute still records the exact data size, so they are not part of the stream.
    padded.resize(count * clusterBytes, 0);
    records.writeRuns(runs, 0, padded);
    return encodeNonResidentAttribute(clusterBytes, AttrType::data, name, runs, count * clusterBytes, data.size(),
                                      data.size(), 0);
}
} // namespace

void NTFSVolume::setTimes(FileReference fileReference, std::optional<device::Date> created, std::optional<device::Date> modified,
                          std::optional<device::Date> accessed)
{
    const std::uint64_t record = recordOf(fileReference);
    requireWritable();
    requireUnprotected(record);
    NewTimes times;
    if (created)
        times.created = ntfsTimeFromDate(*created);
    if (modified)
        times.modified = ntfsTimeFromDate(*modified);
    if (accessed)
        times.accessed = ntfsTimeFromDate(*accessed);

    device::Bytes bytes = readRecordBytes(record);
    // Has to come before the loop, which patches only attributes found in these bytes; a name left
    // in another record would keep its old times.
    FileRecords::bringNamesIntoBase(*this, record, bytes);
    for (const RawAttr& attribute : rawAttributes(bytes).attributes) {
        if (attribute.nonResident)
            continue;
        device::ByteView header = device::ByteView(bytes).slice(std::size_t(attribute.offset), std::size_t(attribute.length));
        std::size_t value = std::size_t(attribute.offset) + header.u16(AttrField::valueOffset);
        std::size_t length = header.u32(AttrField::valueLength);
        // Offset and length come from the disk, and subspan does not check its range itself.
        device::ByteView(bytes).need(value, length);
        std::span<std::uint8_t> stored = std::span(bytes).subspan(value, length);
        if (attribute.type == AttrType::standardInformation && length >= StandardInformation::minimumBytes) {
            // Decoded, changed and encoded back into the same bytes: no attribute grows or moves,
            // so the offsets the loop runs on stay valid.
            StandardInformation standard = StandardInformation::decode(stored);
            applyTimes(standard.times, times);
            standard.encodeInto(stored);
        } else if (attribute.type == AttrType::fileName && length >= FileNameValue::nameAt) {
            FileTimes nameTimes = FileTimes::decode(stored, FileNameValue::createdAt);
            applyTimes(nameTimes, times);
            nameTimes.encodeInto(stored, FileNameValue::createdAt);
        }
    }
    writeRecord(record, bytes);
    // The directory entries carry copies of these times and are brought into line from the bytes
    // just written.
    if (record != rootRecord)
        entriesFollow(record, bytes);
}

// No data removes the stream, and throws notFound if there is none; empty data is different and
// leaves a stream of length zero.
void NTFSVolume::setStream(FileReference fileReference, std::string_view name, std::optional<device::Bytes> data)
{
    const std::uint64_t record = recordOf(fileReference);
    requireWritable();
    requireUnprotected(record);
    std::u16string units = device::utf16FromUTF8(name);
    // The limit counts UTF-16 units, not characters: one outside the basic plane takes two.
    if (units.empty() || units.size() > 255)
        throw device::NTFSError::invalidName("Name des Datenstroms");
    device::Bytes bytes = readRecordBytes(record);
    MFTRecord parsed = parseRecord(bytes, record);
    if (!parsed.inUse())
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    if (hasAttributeList(bytes)) {
        setListedStream(record, bytes, name, data);
        return;
    }
    std::optional<RawAttr> existing;
    std::vector<ClusterPiece> oldPieces;
    bool residentContent = false;
    // The offsets in existing hold only for the present bytes, so this runs again once the record
    // has been exchanged. Raw and parsed attributes are paired by index, which needs both lists in
    // the same order.
    auto findExisting = [&] {
        RawAttributes listed = rawAttributes(bytes);
        MFTRecord current = parseRecord(bytes, record);
        existing.reset();
        residentContent = false;
        for (std::size_t i = 0; i < listed.attributes.size(); ++i) {
            const RawAttr& raw = listed.attributes[i];
            // Empty content does not count, as moving it out would gain no room.
            if (raw.type == AttrType::data && raw.name.empty() && !raw.nonResident)
                residentContent = current.attributes[i].residentValue && !current.attributes[i].residentValue->empty();
            if (raw.type == AttrType::data && !existing && !raw.name.empty() && device::utf16FromUTF8(raw.name) == units) {
                existing = raw;
                oldPieces = piecesOf(current.attributes[i].runs);
            }
        }
    };
    findExisting();
    ClusterReservation reserved(m_clusters);
    // A file whose content fills the record sends the content to clusters,
    // as a write that outgrows the record does, to make room for the stream.
    auto contentMovedOut = [&] {
        if (!residentContent || parsed.isDirectory())
            return false;
        FileData file = openFileData(record);
        const std::uint64_t size = file.data.residentValue->size();
        moveOutOfRecord(file, reserved, size, size);
        // The record with the moved content replaces bytes as a whole, so bytes must hold no edit
        // of the stream by then, and offsets found earlier are stale.
        bytes = std::move(file.bytes);
        findExisting();
        return true;
    };

    // NTFS orders attributes of one type by name without regard to case, which is why inserting
    // needs the upcase table; replacing keeps the place.
    auto putInPlace = [&](const device::Bytes& attribute) {
        if (existing)
            replaceAttribute(bytes, std::size_t(existing->offset), std::size_t(existing->length), attribute);
        else
            insertAttribute(attribute, bytes, &m_upcase);
    };

    if (!data) {
        if (!existing)
            throw device::NTFSError::notFound(std::string(name));
        replaceBytes(bytes, std::size_t(existing->offset), std::size_t(existing->length), {});
        // The record without the stream is written before its clusters are freed, or a record on
        // disk could map clusters already given to something else.
        writeRecord(record, bytes);
        freeClusters(oldPieces);
        return;
    }
    // Tries on a copy and takes it over only on success, so a failed attempt leaves bytes and the
    // found offsets fit for the next one. A stream of 256 bytes may stay resident, one of 257 may
    // not.
    auto keptResident = [&] {
        if (data->size() > residentStreamLimit)
            return false;
        device::Bytes candidate = bytes;
        try {
            device::Bytes attribute = encodeResidentAttribute(AttrType::data, name, *data, 0, false);
            if (existing)
                replaceAttribute(candidate, std::size_t(existing->offset), std::size_t(existing->length), attribute);
            else
                insertAttribute(attribute, candidate, &m_upcase);
        } catch (const device::NTFSError& error) {
            // Only unsupported is read as a lack of room; other errors go up to the caller.
            if (error.kind() != device::NTFSError::Kind::unsupported)
                throw;
            return false;
        }
        bytes = std::move(candidate);
        return true;
    };
    // The second attempt works with the offsets that contentMovedOut has looked up again.
    if (keptResident() || (contentMovedOut() && keptResident())) {
        // The stream itself took no clusters here, but the moved content may have, and the record
        // about to be written maps them.
        reserved.keep();
        writeRecord(record, bytes);
        freeClusters(oldPieces);
        return;
    }
    // A small stream the record has no room for moves out with others.
    if (data->size() <= residentStreamLimit) {
        reserved.keep();
        placeStreamOutside(record, bytes, name, encodeResidentAttribute(AttrType::data, name, *data, 0, false),
                           oldPieces);
        return;
    }
    // Content first, then the record; the old clusters go last.
    const device::Bytes attribute =
        streamInNewClusters(m_records, reserved, std::uint64_t(m_clusterSize), name, *data);
    auto placedInPlace = [&] {
        try {
            putInPlace(attribute);
            return true;
        } catch (const device::NTFSError& error) {
            if (error.kind() != device::NTFSError::Kind::unsupported)
                throw;
            return false;
        }
    };
    const bool inPlace = placedInPlace() || (contentMovedOut() && placedInPlace());
    reserved.keep();
    if (!inPlace) {
        // The attribute already maps the written clusters, so only its place is still open.
        placeStreamOutside(record, bytes, name, attribute, oldPieces);
        return;
    }
    writeRecord(record, bytes);
    freeClusters(oldPieces);
}

// The stream may be spread over several records here, so the clusters of all its pieces are
// collected before it is replaced as a whole.
void NTFSVolume::setListedStream(std::uint64_t record, device::Bytes& bytes, std::string_view name,
                                 const std::optional<device::Bytes>& data)
{
    std::vector<ClusterPiece> oldPieces;
    bool existing = false;
    {
        FileRecords records(*this, record, bytes);
        for (const FileRecords::Piece& piece : records.pieces(bytes, AttrType::data, std::string(name))) {
            existing = true;
            for (const ClusterPiece& cluster : piecesOf(piece.attribute.runs))
                oldPieces.push_back(cluster);
        }
    }
    if (!data) {
        if (!existing)
            throw device::NTFSError::notFound(std::string(name));
        // Passing no attribute takes the stream out.
        placeStreamOutside(record, bytes, name, std::nullopt, oldPieces);
        return;
    }
    if (data->size() <= residentStreamLimit) {
        placeStreamOutside(record, bytes, name, encodeResidentAttribute(AttrType::data, name, *data, 0, false),
                           oldPieces);
        return;
    }
    ClusterReservation reserved(m_clusters);
    const device::Bytes attribute =
        streamInNewClusters(m_records, reserved, std::uint64_t(m_clusterSize), name, *data);
    reserved.keep();
    placeStreamOutside(record, bytes, name, attribute, oldPieces);
}

void NTFSVolume::placeStreamOutside(std::uint64_t record, device::Bytes& bytes, std::string_view name,
                                    const std::optional<device::Bytes>& attribute, const std::vector<ClusterPiece>& oldPieces)
{
    // The new records, the base record that names them, then what they no longer need.
    FileRecords records(*this, record, bytes);
    records.place(bytes, AttrType::data, name, attribute);
    records.writeBeforeBase();
    // A cut before this write leaves the old base record in force, with its records and clusters
    // still untouched; only afterwards may they be released.
    writeRecord(record, bytes);
    records.releaseAfterBase();
    freeClusters(oldPieces);
}

} // namespace brelvaro::ntfs
