// Renaming and moving files and directories, and replacing the file that
// the new name stood for. The renamed record carries its new name before an
// entry names it, and the replaced file goes only after no entry names it:
// a cut anywhere leaves the name on the old file or on the new one, never on
// neither and never on a record without that name.
#include <algorithm>
#include <cassert>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/ClusterReservation.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/UndoGuard.h"

namespace brelvaro::ntfs {

namespace {
constexpr int maxParentSteps = 4096;
// An unnamed resident attribute's header before its value.
constexpr std::size_t residentAttributeHeader = 24;

std::size_t rounded(std::size_t n) { return (n + 7) / 8 * 8; }

// The file a rename replaces, as read before the rename changed anything.
struct Replaced {
    std::uint64_t record = 0;
    std::u16string foundName; // the name of the entry found, as stored
    device::Bytes bytes;
    MFTRecord parsed;
    std::vector<NameAttr> names;    // all its names
    std::vector<NameAttr> selected; // those the entry stands for
};
} // namespace

std::optional<NTFSVolume::Replacement> NTFSVolume::rename(FileReference fromReference, std::string_view name,
                                                         FileReference toReference, std::string_view newName,
                                                         ExistingName existingName,
                                                         const std::function<bool(FileReference)>& keepOpen)
{
    const std::uint64_t from = recordOf(fromReference);
    const std::uint64_t to = recordOf(toReference);
    requireWritable();
    validateName(newName);
    std::u16string oldUnits = entryName(name), newUnits = entryName(newName);
    if (from == to && oldUnits == newUnits)
        return std::nullopt;
    const std::uint64_t time = ntfsTimeFromDate(m_clock.now());

    DirIndex source(*this, from);
    DirIndex::Search search = source.searchPath(oldUnits);
    if (!search.found)
        throw device::NTFSError::notFound(std::string(name));
    const DirIndex::PathStep& step = search.path.back();
    std::uint64_t reference = step.node.entries[step.index].ref;
    std::uint64_t record = FileReference::unpack(reference).record;
    requireUnprotected(from, record);
    requireUnprotected(to);

    std::optional<DirIndex> otherDestination;
    if (from != to)
        otherDestination.emplace(*this, to);
    DirIndex& destination = otherDestination ? *otherDestination : source;
    // Only the old name itself may match the new one (a change of case); another
    // hard link of the same file under that name is a different entry.
    std::optional<IndexEntry> existing = destination.find(newUnits);
    if (existing && FileReference::unpack(existing->ref).record == record && from == to
        && compareNamesMatching(m_upcase, nameUnits(existing->key), oldUnits) == 0)
        existing.reset();
    device::Bytes bytes = readRecordBytes(record);
    bool isDirectory = device::ByteView(bytes).u16(RecordField::flags) & recordIsDirectory;
    if (existing && FileReference::unpack(existing->ref).record == record && isDirectory) {
        const std::u16string listedName = nameUnits(existing->key);
        const std::vector<NameAttr> carried = nameAttributes(bytes);
        auto carries = [&](std::uint64_t parent, const std::u16string& units) {
            return std::any_of(carried.begin(), carried.end(),
                               [&](const NameAttr& n) { return n.parent == parent && n.name == units; });
        };
        const bool carriesNew = carries(to, listedName), carriesOld = carries(from, oldUnits);
        // Listed under both names and carrying both: a move between two
        // directories cut short after the new entry went in. Taking the old
        // name away is what the move had left to do.
        if (carriesNew && carriesOld) {
            remove(fromReference, name);
            return std::nullopt;
        }
        // One of the two entries names the directory under a name its record
        // does not carry, left by a rename in place that stopped between its
        // writes: that entry goes, and the rename is done or starts afresh.
        DirIndex stray(*this, carriesNew ? from : to);
        stray.remove(carriesNew ? oldUnits : listedName);
        stray.commit();
        if (carriesNew)
            return std::nullopt;
        return rename(fromReference, name, toReference, newName, existingName, keepOpen);
    }
    if (existing && (FileReference::unpack(existing->ref).record == record || existingName == ExistingName::refuse))
        throw device::NTFSError::exists(std::string(newName));
    std::uint16_t destinationSequence = device::ByteView(destination.recordBytes()).u16(RecordField::sequence);

    FileRecords::bringNamesIntoBase(*this, record, bytes);
    if (isDirectory && from != to) {
        std::uint64_t v = to;
        int steps = 0;
        for (; steps < maxParentSteps && v != rootRecord; ++steps) {
            if (v == record)
                throw device::NTFSError::invalidArgument("Ordner kann nicht in sich selbst verschoben werden");
            std::vector<NameAttr> parentNames = nameAttributes(readRecordBytes(v));
            if (parentNames.empty())
                break;
            v = parentNames.front().parent;
        }
        if (steps == maxParentSteps)
            throw device::NTFSError::corrupt("Ordnerkette mit Schleife");
    }

    // What may be replaced: a file by a file, an empty directory by a directory.
    std::optional<Replaced> replaced;
    if (existing) {
        Replaced& target = replaced.emplace();
        target.record = FileReference::unpack(existing->ref).record;
        target.foundName = nameUnits(existing->key);
        requireUnprotected(to, target.record);
        target.bytes = readRecordBytes(target.record);
        FileRecords::bringNamesIntoBase(*this, target.record, target.bytes);
        target.parsed = parseRecord(target.bytes, target.record);
        if (target.parsed.isDirectory() != isDirectory)
            throw isDirectory ? device::NTFSError::notDirectory(std::string(newName)) : device::NTFSError::isDirectory(std::string(newName));
        if (isDirectory && !list(target.record, true).empty())
            throw device::NTFSError::notEmpty();
        target.names = nameAttributes(target.bytes);
        target.selected = namesToRemove(target.names, to, target.foundName);
    }

    std::vector<NameAttr> selected = namesToRemove(nameAttributes(bytes), from, oldUnits);
    std::ptrdiff_t growth = std::ptrdiff_t(rounded(FileNameValue::nameAt + 2 * newUnits.size()))
        - std::ptrdiff_t(rounded(selected.front().value.size()));
    // Linking first (below) needs room for the whole new name beside the old.
    const std::ptrdiff_t secondName = std::ptrdiff_t(residentAttributeHeader + rounded(FileNameValue::nameAt + 2 * newUnits.size()));
    device::ByteView header(bytes);
    const std::ptrdiff_t inUse = header.u32(RecordField::bytesInUse), allocated = header.u32(RecordField::bytesAllocated);
    if (inUse + growth > allocated) {
        makeRoom(record, bytes, isDirectory);
        selected = namesToRemove(nameAttributes(bytes), from, oldUnits);
    } else if (inUse + secondName > allocated) {
        try {
            makeRoom(record, bytes, isDirectory);
            selected = namesToRemove(nameAttributes(bytes), from, oldUnits);
        } catch (const device::NTFSError& error) {
            // Nothing to move out, or no cluster to move it to: the rename
            // goes on in place, as it would have without this step.
            if (error.kind() != device::NTFSError::Kind::unsupported && error.kind() != device::NTFSError::Kind::noSpace)
                throw;
        }
    }

    device::Bytes value = fileNameValueLike(selected.front(), FileReference(to, destinationSequence), newUnits);
    // The sizes the new name repeats come from the data, not from the old
    // name, which another implementation may have left behind.
    if (std::optional<RepeatedSizes> sizes = isDirectory ? std::nullopt : FileRecords::dataSizes(*this, record, bytes)) {
        device::setU64(value, sizes->allocated, FileNameValue::allocatedSizeAt);
        device::setU64(value, sizes->size, FileNameValue::dataSizeAt);
    }

    // The record as the rename leaves it: the old name's attribute becomes
    // the new name, its partner names go.
    const device::Bytes unchanged = bytes;
    device::Bytes renamed = bytes;
    std::vector<NameAttr> dropped(selected.begin() + 1, selected.end());
    // A rename cut short earlier may have left the new name in the record
    // without an entry: it is the same link, not a second one.
    std::vector<NameAttr> names = nameAttributes(bytes);
    std::vector<NameAttr> stale;
    for (const NameAttr& n : names)
        if (n.parent == to && n.name == newUnits && !(n.parent == from && n.name == oldUnits))
            stale.push_back(n);
    dropped.insert(dropped.end(), stale.begin(), stale.end());
    removeNameAttributes(renamed, dropped);
    std::vector<NameAttr> now = nameAttributes(renamed);
    // The first selected name is never among those dropped.
    auto kept = std::find_if(now.begin(), now.end(),
                             [&](const NameAttr& n) { return n.parent == from && n.name == oldUnits; });
    assert(kept != now.end());
    replaceAttribute(renamed, std::size_t(kept->offset), std::size_t(kept->length),
                     encodeResidentAttribute(AttrType::fileName, "", value, 0, true));
    adjustLinkCount(renamed, 1 - int(selected.size()) - int(stale.size()));

    // Link first: the record carries the new name before an entry names it
    // and keeps the old one until no entry does, so that a cut anywhere
    // leaves a file under its old name, its new one or both, and never an
    // entry naming a record without that name. A record that has no room for
    // both names even with its content or root moved out is renamed in place
    // after the new entry is in.
    device::Bytes linked = bytes;
    bool linkFirst = !stale.empty();
    if (!linkFirst) {
        try {
            insertAttribute(encodeResidentAttribute(AttrType::fileName, "", value, 0, true), linked, &m_upcase);
            adjustLinkCount(linked, 1);
            linkFirst = true;
        } catch (const device::NTFSError& error) {
            if (error.kind() != device::NTFSError::Kind::unsupported)
                throw;
        }
    }

    // A directory is never renamed in place: an entry would name it under a
    // name its record does not carry for as long as the two writes take.
    if (isDirectory && !linkFirst)
        throw device::NTFSError::unsupported("MFT-Eintrag voll (Name zu lang für diesen Ordner)");

    auto entryListed = [&](std::uint64_t directory, const std::vector<std::u16string>& wanted) {
        std::vector<DirEntry> entries = list(directory, true);
        return std::any_of(entries.begin(), entries.end(), [&](const DirEntry& entry) {
            return entry.recordNumber == record
                && std::find(wanted.begin(), wanted.end(), nameUnits(entry.key)) != wanted.end();
        });
    };
    // Back to the old record once no entry names the new name; when that
    // cannot be told, the record keeps both names, which is harmless. A
    // replaced file's entry is not put back: where the new one went out, the
    // name stays with the renamed file and the replaced one is lost space.
    auto removeNewEntry = [&] {
        if (!replaced) {
            DirIndex undo(*this, to);
            try {
                undo.remove(newUnits);
                undo.commit();
            } catch (const device::NTFSError&) {
                // Rolled back as the index goes out of scope.
            }
        }
        if (!linkFirst)
            return;
        try {
            if (!entryListed(to, {newUnits}))
                FileRecords::writeBase(*this, record, unchanged);
        } catch (const device::NTFSError&) {
        }
    };
    // The entry that names the renamed file: where it replaces a file, that
    // file's entry itself, edited in place when the name is the same, so that
    // one write of its node turns the name over from the old file to the new.
    auto enterNewName = [&](DirIndex& index) {
        if (!replaced) {
            index.insert(value, reference);
            return;
        }
        if (replaced->foundName == newUnits) {
            index.modifyEntry(newUnits, [&](IndexEntry& entry) {
                entry.ref = reference;
                entry.key = value;
            });
        } else {
            index.remove(replaced->foundName);
            index.insert(value, reference);
        }
        for (const NameAttr& partner : replaced->selected)
            if (partner.name != replaced->foundName)
                index.remove(partner.name);
    };
    // Within one directory the old name goes in the same commit, a single
    // switch from the old tree to the new: a file replaced, or a directory,
    // which must never be listed under two names.
    const bool oneCommit = (replaced || isDirectory) && from == to && linkFirst;
    std::vector<std::u16string> oldNames;
    for (const NameAttr& n : selected)
        oldNames.push_back(n.name);
    auto oldEntryListed = [&] {
        try {
            return entryListed(from, oldNames);
        } catch (const device::NTFSError&) {
            // Unreadable: undo as far as the device lets us.
            return true;
        }
    };

    if (linkFirst)
        FileRecords::writeBase(*this, record, linked);
    DirIndex target(*this, to);
    // A commit that stopped part-way may have put the new entry on disk; it
    // goes again once the index has given back the space it took.
    UndoGuard newEntryBack([&] {
        target.rollback();
        // The switch went out before the commit stopped: the directory
        // stays under its new name.
        if (oneCommit && !replaced && !oldEntryListed()) {
            try {
                FileRecords::writeBase(*this, record, renamed);
            } catch (const device::NTFSError&) {
            }
            return;
        }
        removeNewEntry();
    });
    enterNewName(target);
    if (oneCommit)
        for (const NameAttr& selectedName : selected)
            target.remove(selectedName.name);
    target.stampChange(time);
    target.commit();
    directoryEntryLags(target);
    if (!linkFirst)
        FileRecords::writeBase(*this, record, renamed);
    newEntryBack.disarm();

    if (!oneCommit) {
        DirIndex old(*this, from);
        // A commit that stopped part-way may have taken the old entries off
        // the disk already: then the file is found only under its new name,
        // and the move stays.
        UndoGuard moveBack([&] {
            old.rollback();
            const bool oldEntryRemains = oldEntryListed();
            try {
                if (oldEntryRemains && !linkFirst && !replaced)
                    FileRecords::writeBase(*this, record, unchanged);
                else if (!oldEntryRemains && linkFirst)
                    FileRecords::writeBase(*this, record, renamed);
            } catch (const device::NTFSError&) {
            }
            if (oldEntryRemains)
                removeNewEntry();
        });
        for (const NameAttr& selectedName : selected)
            old.remove(selectedName.name);
        old.stampChange(time);
        old.commit();
        directoryEntryLags(old);
        moveBack.disarm();
    }
    if (linkFirst)
        FileRecords::writeBase(*this, record, renamed);
    if (!replaced)
        return std::nullopt;

    // No entry names the replaced file under this name any more.
    Replaced& gone = *replaced;
    const FileReference goneFile(gone.record, gone.parsed.sequence);
    const bool lastName = gone.selected.size() == gone.names.size();
    const bool keep = lastName && !isDirectory && keepOpen && keepOpen(goneFile);
    if (lastName && !keep) {
        freeRecord(gone.record, gone.bytes, gone.parsed);
        return Replacement{goneFile, Replacement::Outcome::freed};
    }
    removeNameAttributes(gone.bytes, gone.selected);
    adjustLinkCount(gone.bytes, -int(gone.selected.size()));
    FileRecords::writeBase(*this, gone.record, gone.bytes);
    return Replacement{goneFile, keep ? Replacement::Outcome::keptOpen : Replacement::Outcome::stillNamed};
}

void NTFSVolume::makeRoom(std::uint64_t record, device::Bytes& bytes, bool isDirectory)
{
    if (isDirectory) {
        DirIndex index(*this, record);
        index.pushRootDown();
        index.commit();
        bytes = readRecordBytes(record);
        return;
    }
    RawAttributes listed = rawAttributes(bytes);
    auto data = std::find_if(listed.attributes.begin(), listed.attributes.end(), [](const RawAttr& a) {
        return a.type == AttrType::data && a.name.empty() && !a.nonResident;
    });
    if (data == listed.attributes.end()) {
        moveAttributesOut(record, bytes);
        return;
    }
    Attribute parsed = parseAttribute(device::ByteView(bytes).slice(std::size_t(data->offset), std::size_t(data->length)).span());
    device::Bytes content = *parsed.residentValue;
    if (content.empty()) {
        moveAttributesOut(record, bytes);
        return;
    }
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    std::uint64_t count = (content.size() + cluster - 1) / cluster;
    ClusterReservation reserved(m_clusters);
    std::vector<ClusterPiece> pieces = reserved.allocate(count, 0, true);
    RunList runs;
    std::uint64_t vcn = 0;
    for (const ClusterPiece& piece : pieces) {
        runs.push_back({vcn, piece.lcn, piece.length});
        vcn += piece.length;
    }
    // Data on disk before the record that maps it.
    device::Bytes padded = content;
    padded.resize(count * cluster, 0);
    writeRuns(runs, 0, padded);
    replaceAttribute(bytes, std::size_t(data->offset), std::size_t(data->length),
                     encodeNonResidentAttribute(AttrType::data, "", runs, count * cluster, content.size(),
                                                content.size(), 0));
    reserved.keep();
    touchAfterAllocationChange(record, bytes);
    bytes = readRecordBytes(record);
}

void NTFSVolume::moveAttributesOut(std::uint64_t record, device::Bytes& bytes)
{
    // Room for the longest name beside the others; streams and the like
    // move to extension records for it.
    constexpr std::size_t longestNameBytes = 24 + FileNameValue::nameAt + 2 * maxNameUnits + 6;
    FileRecords records(*this, record, bytes);
    if (!records.makeRoom(bytes, longestNameBytes))
        throw device::NTFSError::unsupported("MFT-Eintrag voll (Name zu lang für diese Datei)");
    records.writeBeforeBase();
    writeRecord(record, bytes);
    records.releaseAfterBase();
    bytes = readRecordBytes(record);
}

} // namespace brelvaro::ntfs
