// Laying out a file's attributes over its base and extension records.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterAllocator.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/RecordAllocator.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/RunList.h"
#include "extension/ntfs/SparseRuns.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

namespace {
// Where sparse and compressed streams keep the clusters they take.
constexpr std::size_t compressedSizeAt = 64;

// Rounds up to a multiple of eight: 64 stays 64, 65 becomes 72.
std::size_t padded8(std::size_t bytes) { return (bytes + 7) / 8 * 8; }

// Copies the attribute out, so the bytes stay good after the record they came from is edited.
device::Bytes rawBytes(const device::Bytes& record, const RawAttr& raw)
{
    return device::Bytes(record.begin() + raw.offset, record.begin() + raw.offset + raw.length);
}

// What the base record keeps whatever else moves out.
bool staysInBase(std::uint32_t type)
{
    // moveLargestOut() passes over these types; whatever else the base holds may be moved to an
    // extension record.
    return type == AttrType::standardInformation || type == AttrType::attributeList || type == AttrType::fileName
        || type == AttrType::indexRoot;
}

// The bytes one mapping pair of run takes after a run at previousLCN, as encodeRuns() writes it.
std::size_t pairBytes(const Run& run, std::int64_t previousLCN)
{
    // One header byte, then the length in as few signed bytes as hold it. A length of 200 takes
    // two, since a lone byte above 127 would read as negative: the loop runs twice and bytes
    // reaches 3.
    std::size_t bytes = 1;
    std::uint64_t length = run.length;
    do {
        ++bytes;
        bool more = length > 127;
        length >>= 8;
        if (!more)
            break;
    } while (true);
    // A sparse run has no place on the volume, so its pair ends after the length.
    if (!run.lcn)
        return bytes;
    // The distance is signed, as a run may lie before its predecessor. From 1300 to 1000 it is
    // -300: the first byte leaves -2 after the shift, which fits the second, so two bytes are
    // added.
    std::int64_t delta = std::int64_t(*run.lcn) - previousLCN;
    do {
        ++bytes;
        bool more = delta < -128 || delta > 127;
        delta >>= 8;
        if (!more)
            break;
    } while (true);
    return bytes;
}

// One piece of whole, holding runs; only the first piece carries the sizes.
device::Bytes encodePiece(std::uint64_t cluster, const Attribute& whole, const RunList& runs)
{
    // A piece without runs counts as first too: an attribute with no clusters still has to carry
    // its sizes.
    const bool first = runs.empty() || runs.front().vcn == 0;
    device::Bytes piece = encodeNonResidentAttribute(cluster, whole.type, whole.name, runs, first ? whole.allocatedSize : 0,
                                             first ? whole.dataSize : 0, first ? whole.initializedSize : 0,
                                             whole.flags);
    // The piece covers only its own stretch of the stream. Runs at VCN 100 (20 clusters) and 120
    // (5 clusters) give a start of 100 and a last VCN of 124.
    if (!runs.empty()) {
        device::setU64(piece, runs.front().vcn, AttrField::startVCN);
        device::setU64(piece, runs.back().vcn + runs.back().length - 1, AttrField::lastVCN);
    }
    // The first piece speaks for the whole stream here, so the count runs over whole.runs and not
    // over the runs of this piece; later pieces hold zero.
    if (whole.flags & (attributeSparse | attributeCompressed))
        device::setU64(piece, first ? allocatedClusterCount(whole.runs) * cluster : 0, compressedSizeAt);
    return piece;
}
} // namespace

std::size_t FileRecords::freeBytes(const device::Bytes& record) const
{
    // The min() keeps the unsigned subtraction from wrapping: a record claiming 1100 bytes in use
    // of 1024 has 0 free, not some four billion.
    device::ByteView view(record);
    return view.u32(RecordField::bytesAllocated) - std::min(view.u32(RecordField::bytesAllocated),
                                                           view.u32(RecordField::bytesInUse));
}

// Builds an empty record that belongs to m_base. The base reference includes the sequence number
// found in base, so it stops matching once the base record is reused for another file.
device::Bytes FileRecords::newExtension(std::uint64_t number, std::uint16_t sequence, const device::Bytes& base) const
{
    device::Bytes record = newRecordBuffer(std::size_t(m_volume.records().recordBytes()), number, sequence,
                                           recordInUse);
    device::setU16(record, 0, RecordField::linkCount);
    device::setU64(record, FileReference(m_base, device::ByteView(base).u16(RecordField::sequence)).pack(), RecordField::baseReference);
    return record;
}

void FileRecords::removeFrom(device::Bytes& bytes, std::uint32_t type, std::string_view name) const
{
    // Goes from the last attribute to the first: cutting one out shifts only what follows it, so
    // the offsets still to be visited stay right. Each match goes, which takes out several pieces
    // of one attribute in the same record.
    RawAttributes listed = rawAttributes(bytes);
    for (auto raw = listed.attributes.rbegin(); raw != listed.attributes.rend(); ++raw)
        if (raw->type == type && raw->name == name)
            replaceBytes(bytes, std::size_t(raw->offset), std::size_t(raw->length), {});
}

// Takes the first slot at or after from with enough free bytes, or appends an empty one. Slots
// before from are not considered. Appending can reallocate the vector, so callers hold on to an
// index and not to a reference.
std::size_t FileRecords::slotWithRoom(std::vector<Slot>& slots, std::size_t bytes, std::size_t from)
{
    for (std::size_t i = from; i < slots.size(); ++i)
        if (freeBytes(slots[i].bytes) >= bytes)
            return i;
    // A new record; its number comes when the layout is committed.
    device::Bytes fresh = newRecordBuffer(std::size_t(m_volume.records().recordBytes()), 0, 1, recordInUse);
    // Checked before the slot is appended: what an empty record cannot hold, no further record
    // would either.
    if (freeBytes(fresh) < bytes)
        throw device::NTFSError::unsupported("MFT-Eintrag voll (Attribut zu groß für einen MFT-Eintrag)");
    // Without a former number, numbered() takes a record from the allocator for this slot.
    slots.push_back({std::nullopt, std::move(fresh)});
    return slots.size() - 1;
}

// Leaves nextSlot at the slot used, not behind it, so the next attribute can still fill what room
// remains there.
void FileRecords::putOutside(std::vector<Slot>& slots, const device::Bytes& attribute, std::size_t& nextSlot)
{
    std::size_t at = slotWithRoom(slots, attribute.size(), nextSlot);
    insertAttribute(attribute, slots[at].bytes, &m_volume.records().upcase());
    nextSlot = at;
}

void FileRecords::putPieces(std::vector<Slot>& slots, const Attribute& whole, std::size_t& nextSlot)
{
    // Splits the run list over as many slots as it needs, in run order. The search for each piece
    // starts at the slot of the one before, so pieces never go back to an earlier slot.
    const std::uint64_t cluster = m_volume.records().clusterBytes();
    const RunList& runs = whole.runs;
    // Encoding a piece without runs shows where the mapping pairs start for this name and these
    // flags.
    const std::size_t runsOffset = device::ByteView(encodePiece(cluster, whole, {})).u16(AttrField::runsOffset);
    std::size_t at = 0;
    // The body runs at least once, so an attribute without runs still gets its one piece.
    do {
        // The smallest piece holds one run; each piece takes as many as its record has room for.
        const std::size_t firstPair = at < runs.size() ? pairBytes(runs[at], 0) : 0;
        // The extra byte ends the mapping pairs. With pairs starting at 64 and a first pair of 5
        // bytes, 70 is padded to 72.
        const std::size_t slot = slotWithRoom(slots, padded8(runsOffset + firstPair + 1), nextSlot);
        const std::size_t room = freeBytes(slots[slot].bytes);
        std::size_t end = at;
        std::size_t used = runsOffset + 1;
        // Distances start again from zero in each piece, so its first pair holds the full LCN and
        // may be longer than it would be in the middle of a list.
        std::int64_t previousLCN = 0;
        while (end < runs.size()) {
            const std::size_t pair = pairBytes(runs[end], previousLCN);
            // The first run is taken without a test, as slotWithRoom() already allowed for it;
            // that also makes every pass advance. For later runs the padded size decides: 70 bytes
            // used and a pair of 3 make 80, too much for a room of 72.
            if (end > at && padded8(used + pair) > room)
                break;
            used += pair;
            // Sparse runs leave previousLCN alone: the next distance counts from the last run that
            // has clusters.
            if (runs[end].lcn)
                previousLCN = std::int64_t(*runs[end].lcn);
            ++end;
        }
        const RunList pieceRuns(runs.begin() + std::ptrdiff_t(at), runs.begin() + std::ptrdiff_t(end));
        insertAttribute(encodePiece(cluster, whole, pieceRuns), slots[slot].bytes, &m_volume.records().upcase());
        nextSlot = slot;
        at = end;
    } while (at < runs.size());
}

void FileRecords::place(device::Bytes& base, std::uint32_t type, std::string_view name, const std::optional<device::Bytes>& attribute)
{
    // Replaces whatever is stored under type and name, in the base and in the extensions, by
    // attribute, or just removes it when none is given. The work is done on copies; base itself
    // changes only after commitSlots() has returned.
    device::Bytes newBase = base;
    removeFrom(newBase, type, name);
    std::vector<Slot> slots;
    // SIZE_MAX means no extension held the attribute. Otherwise nextSlot becomes the first one
    // that did, and a new version that has to live outside is put there or later.
    std::size_t nextSlot = SIZE_MAX;
    for (std::size_t i = 0; i < m_extensions.size(); ++i) {
        Slot slot{m_extensions[i].number, m_extensions[i].bytes};
        if (!piecesIn(m_extensions[i].number, slot.bytes, type, name).empty()) {
            removeFrom(slot.bytes, type, name);
            nextSlot = std::min(nextSlot, i);
        }
        slots.push_back(std::move(slot));
    }
    if (nextSlot == SIZE_MAX)
        nextSlot = 0;
    if (attribute) {
        // Tried on a further copy, so a failed insertion leaves nothing behind in newBase.
        device::Bytes tried = newBase;
        bool inBase = true;
        try {
            insertAttribute(*attribute, tried, &m_volume.records().upcase());
        } catch (const device::NTFSError& error) {
            // Only unsupported is read as a lack of room; other errors go on to the caller.
            if (error.kind() != device::NTFSError::Kind::unsupported)
                throw;
            inBase = false;
        }
        if (inBase) {
            newBase = std::move(tried);
        } else {
            Attribute whole = parseAttribute(*attribute);
            const device::Bytes empty = newRecordBuffer(std::size_t(m_volume.records().recordBytes()), 0, 1,
                                                        recordInUse);
            // Splitting is the last resort, for a non-resident attribute larger than an empty
            // record's room. A resident one is never split; if it is too large, slotWithRoom()
            // throws.
            if (whole.isResident() || attribute->size() <= freeBytes(empty))
                putOutside(slots, *attribute, nextSlot);
            else
                putPieces(slots, whole, nextSlot);
        }
    }
    commitSlots(newBase, slots);
    base = std::move(newBase);
}

void FileRecords::relist(device::Bytes& base)
{
    // Passes the present layout through commitSlots(), which rebuilds the list to match base,
    // pulls the extensions back in if they now fit, or moves more out if the list needs the space.
    // Extensions whose bytes did not change keep their records.
    std::vector<Slot> slots;
    for (const Extension& extension : m_extensions)
        slots.push_back({extension.number, extension.bytes});
    commitSlots(base, slots);
}

bool FileRecords::makeRoom(device::Bytes& base, std::size_t bytes)
{
    // Works on copies until the room is found, so a false result leaves base and the extensions as
    // they were.
    std::vector<Slot> slots;
    for (const Extension& extension : m_extensions)
        slots.push_back({extension.number, extension.bytes});
    device::Bytes alone = base;
    removeFrom(alone, AttrType::attributeList, "");
    std::size_t nextSlot = 0;
    bool moved = false;
    while (true) {
        std::size_t listBytes = 0;
        auto count = [&](const device::Bytes& record) {
            for (const RawAttr& raw : rawAttributes(record).attributes)
                listBytes += AttributeListEntry{raw.type, raw.name}.encodedLength();
        };
        count(alone);
        for (const Slot& slot : slots)
            count(slot.bytes);
        // The list's space is asked for on top, since moving anything out makes a list necessary.
        // For 200 bytes and entries of 96, the base must have 200 + 120 = 320 free.
        if (freeBytes(alone) >= bytes + padded8(24 + listBytes))
            break;
        if (!moveLargestOut(alone, slots, nextSlot))
            return false;
        moved = true;
    }
    // Nothing had to move, so base keeps its bytes, including the list it may already have.
    if (!moved)
        return true;
    // Keeps collapse() from pulling the moved attributes straight back into the room just made for
    // the caller.
    m_keepOutside = true;
    commitSlots(alone, slots);
    m_keepOutside = false;
    base = std::move(alone);
    return true;
}

// Brings every outside attribute back into the base if all of them fit, and otherwise changes
// nothing. On success slots is empty and the file needs no extension records.
bool FileRecords::collapse(device::Bytes& base, std::vector<Slot>& slots)
{
    if (m_keepOutside)
        return false;
    device::Bytes alone = base;
    // A file held in one record needs no attribute list, so the list's own bytes count as room.
    removeFrom(alone, AttrType::attributeList, "");
    std::size_t outside = 0;
    for (const Slot& slot : slots)
        for (const RawAttr& raw : rawAttributes(slot.bytes).attributes)
            outside += std::size_t(raw.length);
    if (outside > freeBytes(alone))
        return false;
    for (const Slot& slot : slots)
        for (const RawAttr& raw : rawAttributes(slot.bytes).attributes)
            insertAttribute(rawBytes(slot.bytes, raw), alone, &m_volume.records().upcase());
    base = std::move(alone);
    slots.clear();
    return true;
}

// Moves attributes out, largest first, until the base can hold a list of listBytes or has nothing
// movable left. Room is measured without the old list, which the new one replaces.
void FileRecords::moveOutOfBase(device::Bytes& base, std::vector<Slot>& slots, std::size_t listBytes)
{
    std::size_t nextSlot = 0;
    while (true) {
        device::Bytes alone = base;
        removeFrom(alone, AttrType::attributeList, "");
        if (padded8(24 + listBytes) <= freeBytes(alone) || !moveLargestOut(base, slots, nextSlot))
            return;
    }
}

bool FileRecords::moveLargestOut(device::Bytes& base, std::vector<Slot>& slots, std::size_t& nextSlot)
{
    // The listing keeps the offsets and lengths of base as it is now and is used for one move
    // only; the next call lists again. Of two equally long attributes the first is taken.
    RawAttributes listed = rawAttributes(base);
    auto largest = listed.attributes.end();
    for (auto raw = listed.attributes.begin(); raw != listed.attributes.end(); ++raw)
        if (!staysInBase(raw->type) && (largest == listed.attributes.end() || raw->length > largest->length))
            largest = raw;
    if (largest == listed.attributes.end())
        return false;
    // Copied before the cut, which overwrites these bytes or shifts others into their place.
    device::Bytes moving = rawBytes(base, *largest);
    replaceBytes(base, std::size_t(largest->offset), std::size_t(largest->length), {});
    putOutside(slots, moving, nextSlot);
    return true;
}

void FileRecords::gatherNames(device::Bytes& base)
{
    // Brings the file names kept in extension records back into the base, and pushes other
    // attributes out where they are in the way.
    std::vector<Slot> slots;
    std::vector<device::Bytes> names;
    for (const Extension& extension : m_extensions) {
        Slot slot{extension.number, extension.bytes};
        for (const RawAttr& raw : rawAttributes(slot.bytes).attributes)
            if (raw.type == AttrType::fileName)
                names.push_back(rawBytes(slot.bytes, raw));
        removeFrom(slot.bytes, AttrType::fileName, "");
        slots.push_back(std::move(slot));
    }
    // The list's own room is found when the layout is committed.
    device::Bytes alone = base;
    removeFrom(alone, AttrType::attributeList, "");
    std::size_t nextSlot = 0;
    for (const device::Bytes& name : names) {
        // Each failed attempt moves one more attribute out and tries the same name again. The loop
        // ends when the name fits or nothing movable is left, and in the latter case base has not
        // been touched.
        while (true) {
            try {
                insertAttribute(name, alone, &m_volume.records().upcase());
                break;
            } catch (const device::NTFSError& error) {
                if (error.kind() != device::NTFSError::Kind::unsupported)
                    throw;
            }
            if (!moveLargestOut(alone, slots, nextSlot))
                throw device::NTFSError::unsupported("Datei mit ausgelagerten Attributen");
        }
    }
    commitSlots(alone, slots);
    base = std::move(alone);
}

void FileRecords::commitSlots(device::Bytes& base, std::vector<Slot>& slots)
{
    // Turns a planned layout into numbered extension records and a matching list. m_extensions
    // keeps the former layout until the end, because both numbered() and the release of unused
    // records compare against it.
    m_laidOut = true;
    // A slot emptied by the change gets no record; its former one is then released below.
    std::erase_if(slots, [&](const Slot& slot) { return rawAttributes(slot.bytes).attributes.empty(); });
    std::vector<Extension> next;
    if (!slots.empty() && !collapse(base, slots)) {
        // Entries have one length wherever their attribute lives: the list's
        // length is known before the records are numbered.
        std::size_t listBytes = 0;
        // The list has no entry for itself, and base may still contain the old one here, so that
        // type is skipped.
        auto count = [&](const device::Bytes& record) {
            for (const RawAttr& raw : rawAttributes(record).attributes)
                if (raw.type != AttrType::attributeList)
                    listBytes += AttributeListEntry{raw.type, raw.name}.encodedLength();
        };
        count(base);
        for (const Slot& slot : slots)
            count(slot.bytes);
        // Has to come before numbering: it may add attributes to existing slots or append new
        // slots. Moving an attribute does not alter listBytes, as its entry is merely counted in
        // another record.
        moveOutOfBase(base, slots, listBytes);
        for (const Slot& slot : slots)
            next.push_back(numbered(slot, base));
    }
    // The records the layout no longer uses: this change's own go back at
    // once, those on disk once the base record no longer names them.
    for (const Extension& extension : m_extensions) {
        if (std::any_of(next.begin(), next.end(), [&](const Extension& e) { return e.number == extension.number; }))
            continue;
        if (extension.fresh)
            m_volume.recordAllocator().mark(extension.number, false);
        else
            m_released.push_back(extension.number);
    }
    // Replaced only now that the former records have been sorted into kept, freed and released.
    m_extensions = std::move(next);
    m_listed = !m_extensions.empty();
    m_list = m_listed ? listOf(base) : AttributeList();
    setList(base, m_list);
}

FileRecords::Extension FileRecords::numbered(const Slot& slot, const device::Bytes& base)
{
    // Finds the extension the slot was made from. Slots added by slotWithRoom() have no former
    // number and match none.
    auto former = std::find_if(m_extensions.begin(), m_extensions.end(), [&](const Extension& e) {
        return slot.formerNumber && e.number == *slot.formerNumber;
    });
    // Unchanged contents keep their record, with its number, sequence and fresh flag.
    if (former != m_extensions.end() && former->bytes == slot.bytes)
        return *former;
    // Changed contents go to a record of their own, unless the record is
    // this change's own and nothing on disk refers to it yet.
    Extension extension;
    extension.fresh = true;
    // A record taken earlier in this change is rebuilt under its own number and sequence, so
    // repeated edits do not use up a new record each time.
    if (former != m_extensions.end() && former->fresh) {
        extension.number = former->number;
        extension.bytes = newExtension(former->number, device::ByteView(former->bytes).u16(RecordField::sequence), base);
    } else {
        // A record already on disk is not reused for changed contents; commitSlots() puts its
        // number in m_released instead.
        RecordAllocator::Slot allocated = m_volume.recordAllocator().allocate();
        extension.number = allocated.number;
        extension.bytes = newExtension(allocated.number, allocated.sequence, base);
    }
    // The attributes are inserted one by one into the new record, because the slot's own header
    // may be that of a placeholder with number 0 and sequence 1.
    for (const RawAttr& raw : rawAttributes(slot.bytes).attributes)
        insertAttribute(rawBytes(slot.bytes, raw), extension.bytes, &m_volume.records().upcase());
    return extension;
}

} // namespace brelvaro::ntfs
