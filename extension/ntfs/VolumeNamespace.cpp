// Creating, removing and renaming files and directories. Each orders its
// writes so that a failure half-way leaves no name pointing at a record that
// does not carry it, and never two files sharing clusters.
#include <algorithm>

#include "device/ByteView.h"
#include "device/ByteWriter.h"
#include "device/NTFSError.h"
#include "device/Unicode.h"
#include "ntfs/DirIndex.h"
#include "ntfs/NTFSTime.h"
#include "ntfs/NTFSVolume.h"
#include "ntfs/NameAttributes.h"
#include "ntfs/NewRecordContents.h"
#include "ntfs/RecordEncoding.h"

namespace {
constexpr int maxParentSteps = 4096;
constexpr std::uint32_t fileAttributeArchive = 0x20;
// An unnamed resident attribute's header before its value.
constexpr std::size_t residentAttributeHeader = 24;

std::uint16_t sequenceOf(const Bytes& record) { return ByteView(record).u16(RecordField::sequence); }

Bytes fileNameValue(std::uint64_t parentReference, std::uint64_t time, bool isDirectory, std::u16string_view name)
{
    Bytes value;
    value.reserve(FileNameField::name + 2 * name.size());
    appendU64(value, parentReference);
    for (int i = 0; i < 4; ++i)
        appendU64(value, time);
    appendU64(value, 0);
    appendU64(value, 0);
    appendU32(value, isDirectory ? fileAttributeDirectory : fileAttributeArchive);
    appendU32(value, 0);
    value.push_back(std::uint8_t(name.size()));
    value.push_back(nameSpacePOSIX);
    appendUTF16Units(value, name);
    return value;
}

void adjustLinkCount(Bytes& record, int delta)
{
    int links = ByteView(record).u16(RecordField::linkCount) + delta;
    setU16(record, std::uint16_t(std::max(links, 0)), RecordField::linkCount);
}
} // namespace

std::u16string NTFSVolume::entryName(std::string_view name)
{
    std::u16string units = utf16FromUTF8(name);
    if (units.size() > maxNameUnits)
        throw NTFSError::nameTooLong(std::string(name));
    return units;
}

void NTFSVolume::validateName(std::string_view name)
{
    std::u16string units = entryName(name);
    if (units.empty() || name == "." || name == "..")
        throw NTFSError::invalidName(std::string(name));
    for (char16_t unit : units)
        if (unit < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(unit) != std::u16string_view::npos)
            throw NTFSError::invalidName("\u201E" + std::string(name) + "\u201C enthält unter Windows verbotene Zeichen");
    if (units.back() == u'.' || units.back() == u' ')
        throw NTFSError::invalidName("darf nicht auf Punkt oder Leerzeichen enden");
}

std::uint64_t NTFSVolume::create(std::uint64_t directory, std::string_view name, bool isDirectory)
{
    requireWritable();
    validateName(name);
    std::u16string units = utf16FromUTF8(name);
    DirIndex index(*this, directory);
    if (index.find(units))
        throw NTFSError::exists(std::string(name));
    std::uint16_t directorySequence = sequenceOf(index.recordBytes());

    RecordSlot slot = allocateRecord();
    std::uint64_t time = ntfsTimeFromDate(m_clock.now());
    Bytes record = newRecordBuffer(slot.number, slot.sequence, isDirectory ? 0x0003 : 0x0001);
    Bytes standard;
    standard.reserve(48);
    for (int i = 0; i < 4; ++i)
        appendU64(standard, time);
    appendU32(standard, isDirectory ? 0 : fileAttributeArchive);
    standard.resize(48, 0);
    Bytes fileName = fileNameValue(directory | std::uint64_t(directorySequence) << 48, time, isDirectory, units);
    insertAttribute(encodeResidentAttribute(AttrType::standardInformation, "", standard, 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::fileName, "", fileName, 0, true), record);
    insertAttribute(encodeResidentAttribute(AttrType::securityDescriptor, "", defaultSecurityDescriptor(), 0, false),
                    record);
    if (isDirectory) {
        Bytes root;
        appendU32(root, AttrType::fileName);
        appendU32(root, 1);
        appendU32(root, std::uint32_t(m_indexRecordSize));
        root.push_back(std::uint8_t(m_indexRecordSize >= m_clusterSize ? m_indexRecordSize / m_clusterSize
                                                                        : m_indexRecordSize / 512));
        root.resize(16, 0);
        for (std::uint32_t field : {16u, 32u, 32u, 0u})
            appendU32(root, field);
        appendU64(root, 0);
        appendU16(root, 16);
        appendU16(root, 0);
        appendU16(root, indexEntryIsEnd);
        appendU16(root, 0);
        insertAttribute(encodeResidentAttribute(AttrType::indexRoot, "$I30", root, 0, false), record);
    } else {
        insertAttribute(encodeResidentAttribute(AttrType::data, "", {}, 0, false), record);
    }
    writeRecord(slot.number, record);

    const std::uint64_t reference = slot.number | std::uint64_t(slot.sequence) << 48;
    try {
        index.insert(fileName, reference);
        index.commit();
    } catch (const NTFSError&) {
        index.rollback();
        try {
            // A commit that stopped part-way may have put the entry on disk:
            // then the record stays, and the file exists.
            std::vector<DirEntry> entries = list(directory, true);
            if (std::none_of(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.reference == reference; })) {
                setU16(record, 0, RecordField::flags);
                writeRecord(slot.number, record);
                markRecord(slot.number, false);
            }
        } catch (const NTFSError&) {
            // The slot stays taken: a lost record, never a wrong name.
        }
        throw;
    }
    return slot.number;
}

std::uint64_t NTFSVolume::recordToRemove(DirIndex& index, std::uint64_t directory, std::string_view name,
                                          std::u16string_view units)
{
    std::optional<std::uint64_t> reference = index.referenceOf(units);
    if (!reference)
        throw NTFSError::notFound(std::string(name));
    std::uint64_t record = *reference & referenceRecordMask;
    // $Quota, $ObjId and $Reparse live in $Extend above record 23.
    if (record < SystemRecord::firstUserRecord || directory == SystemRecord::extend)
        throw NTFSError::io("Systemdatei kann nicht gelöscht werden");
    return record;
}

void NTFSVolume::removeEntries(DirIndex& index, const std::vector<NameAttr>& names)
{
    try {
        for (const NameAttr& name : names)
            index.remove(name.name);
        index.commit();
    } catch (const NTFSError&) {
        index.rollback();
        throw;
    }
}

void NTFSVolume::freeRecord(std::uint64_t record, Bytes& bytes, const MFTRecord& parsed)
{
    std::vector<ClusterPiece> pieces;
    for (const Attribute& attribute : parsed.attributes)
        for (const Run& run : attribute.runs)
            if (run.lcn && run.length)
                pieces.push_back({*run.lcn, run.length});
    std::uint16_t sequence = sequenceOf(bytes);
    setU16(bytes, std::uint16_t(ByteView(bytes).u16(RecordField::flags) & ~recordInUse), RecordField::flags);
    setU16(bytes, sequence == 0xFFFF || sequence == 0 ? 1 : std::uint16_t(sequence + 1), RecordField::sequence);
    writeRecord(record, bytes);
    freeClusters(pieces);
    markRecord(record, false);
}

void NTFSVolume::remove(std::uint64_t directory, std::string_view name)
{
    requireWritable();
    std::u16string units = entryName(name);
    DirIndex index(*this, directory);
    std::uint64_t record = recordToRemove(index, directory, name, units);

    Bytes bytes = readRecordBytes(record);
    MFTRecord parsed = parseRecord(bytes, record);
    if (hasAttributeList(bytes))
        throw NTFSError::unsupported("Datei mit ausgelagerten Attributen");
    if (parsed.isDirectory() && !list(record, true).empty())
        throw NTFSError::notEmpty();
    std::vector<NameAttr> names = nameAttributes(bytes);
    std::vector<NameAttr> selected = namesToRemove(names, directory, units);

    removeEntries(index, selected);

    if (selected.size() < names.size()) {
        removeNameAttributes(bytes, selected);
        adjustLinkCount(bytes, -int(selected.size()));
        writeRecord(record, bytes);
        return;
    }
    // The last name is gone. The record goes out as free before its clusters
    // are released: a failure in between loses space but never lets another
    // file get clusters this record still maps.
    freeRecord(record, bytes, parsed);
}

void NTFSVolume::rename(std::uint64_t from, std::string_view name, std::uint64_t to, std::string_view newName)
{
    requireWritable();
    validateName(newName);
    std::u16string oldUnits = entryName(name), newUnits = entryName(newName);
    if (from == to && oldUnits == newUnits)
        return;

    DirIndex source(*this, from);
    DirIndex::Search search = source.searchPath(oldUnits);
    if (!search.found)
        throw NTFSError::notFound(std::string(name));
    const DirIndex::PathStep& step = search.path.back();
    std::uint64_t reference = step.node.entries[step.index].ref;
    std::uint64_t record = reference & referenceRecordMask;
    if (record < SystemRecord::firstUserRecord || from == SystemRecord::extend || to == SystemRecord::extend)
        throw NTFSError::io("Systemdatei kann nicht umbenannt werden");

    std::optional<DirIndex> otherDestination;
    if (from != to)
        otherDestination.emplace(*this, to);
    DirIndex& destination = otherDestination ? *otherDestination : source;
    // Only the old name itself may match the new one (a change of case); another
    // hard link of the same file under that name is a different entry.
    if (std::optional<Entry> existing = destination.find(newUnits))
        if ((existing->ref & referenceRecordMask) != record || from != to
            || compareNamesMatching(m_upcase, nameUnits(existing->key), oldUnits) != 0)
            throw NTFSError::exists(std::string(newName));
    std::uint16_t destinationSequence = sequenceOf(destination.recordBytes());

    Bytes bytes = readRecordBytes(record);
    if (hasAttributeList(bytes))
        throw NTFSError::unsupported("Datei mit ausgelagerten Attributen");
    bool isDirectory = ByteView(bytes).u16(RecordField::flags) & recordIsDirectory;
    if (isDirectory && from != to) {
        std::uint64_t v = to;
        int steps = 0;
        for (; steps < maxParentSteps && v != rootRecord; ++steps) {
            if (v == record)
                throw NTFSError::io("Ordner kann nicht in sich selbst verschoben werden");
            std::vector<NameAttr> parentNames = nameAttributes(readRecordBytes(v));
            if (parentNames.empty())
                break;
            v = parentNames.front().parent;
        }
        if (steps == maxParentSteps)
            throw NTFSError::corrupt("Ordnerkette mit Schleife");
    }

    std::vector<NameAttr> selected = namesToRemove(nameAttributes(bytes), from, oldUnits);
    auto rounded = [](std::size_t n) { return (n + 7) / 8 * 8; };
    std::ptrdiff_t growth = std::ptrdiff_t(rounded(FileNameField::name + 2 * newUnits.size()))
        - std::ptrdiff_t(rounded(selected.front().value.size()));
    // Linking first (below) needs room for the whole new name beside the old.
    const std::ptrdiff_t secondName = std::ptrdiff_t(residentAttributeHeader + rounded(FileNameField::name + 2 * newUnits.size()));
    ByteView header(bytes);
    const std::ptrdiff_t inUse = header.u32(RecordField::bytesInUse), allocated = header.u32(RecordField::bytesAllocated);
    if (inUse + growth > allocated) {
        makeRoom(record, bytes, isDirectory);
        selected = namesToRemove(nameAttributes(bytes), from, oldUnits);
    } else if (inUse + secondName > allocated) {
        try {
            makeRoom(record, bytes, isDirectory);
            selected = namesToRemove(nameAttributes(bytes), from, oldUnits);
        } catch (const NTFSError& error) {
            // Nothing to move out, or no cluster to move it to: the rename
            // goes on in place, as it would have without this step.
            if (error.kind() != NTFSError::Kind::unsupported && error.kind() != NTFSError::Kind::noSpace)
                throw;
        }
    }

    Bytes value(selected.front().value.begin(), selected.front().value.begin() + FileNameField::nameLength);
    setU64(value, to | std::uint64_t(destinationSequence) << 48, FileNameField::parent);
    value.push_back(std::uint8_t(newUnits.size()));
    value.push_back(nameSpacePOSIX);
    appendUTF16Units(value, newUnits);

    // The record as the rename leaves it: the old name's attribute becomes
    // the new name, its partner names go.
    const Bytes unchanged = bytes;
    Bytes renamed = bytes;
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
    auto kept = std::find_if(now.begin(), now.end(),
                             [&](const NameAttr& n) { return n.parent == from && n.name == oldUnits; });
    if (kept == now.end())
        throw NTFSError::corrupt("Namens-Attribut verschwunden");
    replaceAttribute(renamed, std::size_t(kept->offset), std::size_t(kept->length),
                     encodeResidentAttribute(AttrType::fileName, "", value, 0, true));
    adjustLinkCount(renamed, 1 - int(selected.size()) - int(stale.size()));

    // Link first: the record carries the new name before an entry names it
    // and keeps the old one until no entry does, so that a cut anywhere
    // leaves a file under its old name, its new one or both, and never an
    // entry naming a record without that name. A record that has no room for
    // both names even with its content or root moved out is renamed in place
    // after the new entry is in.
    Bytes linked = bytes;
    bool linkFirst = !stale.empty();
    if (!linkFirst) {
        try {
            insertAttribute(encodeResidentAttribute(AttrType::fileName, "", value, 0, true), linked, &m_upcase);
            adjustLinkCount(linked, 1);
            linkFirst = true;
        } catch (const NTFSError& error) {
            if (error.kind() != NTFSError::Kind::unsupported)
                throw;
        }
    }

    auto entryListed = [&](std::uint64_t directory, const std::vector<std::u16string>& wanted) {
        std::vector<DirEntry> entries = list(directory, true);
        return std::any_of(entries.begin(), entries.end(), [&](const DirEntry& entry) {
            return (entry.reference & referenceRecordMask) == record
                && std::find(wanted.begin(), wanted.end(), nameUnits(entry.key)) != wanted.end();
        });
    };
    // Back to the old record once no entry names the new name; when that
    // cannot be told, the record keeps both names, which is harmless.
    auto removeNewEntry = [&] {
        DirIndex undo(*this, to);
        try {
            undo.remove(newUnits);
            undo.commit();
        } catch (const NTFSError&) {
            undo.rollback();
        }
        if (!linkFirst)
            return;
        try {
            if (!entryListed(to, {newUnits}))
                writeRecord(record, unchanged);
        } catch (const NTFSError&) {
        }
    };

    if (linkFirst)
        writeRecord(record, linked);
    DirIndex target(*this, to);
    try {
        target.insert(value, reference);
        target.commit();
    } catch (const NTFSError&) {
        target.rollback();
        // A commit that stopped part-way may have put the new entry on disk.
        removeNewEntry();
        throw;
    }
    if (!linkFirst) {
        try {
            writeRecord(record, renamed);
        } catch (const NTFSError&) {
            removeNewEntry();
            throw;
        }
    }

    DirIndex old(*this, from);
    try {
        for (const NameAttr& selectedName : selected)
            old.remove(selectedName.name);
        old.commit();
    } catch (const NTFSError&) {
        old.rollback();
        // A commit that stopped part-way may have taken the old entries off
        // the disk already: then the file is found only under its new name,
        // and the move stays.
        bool oldEntryRemains = true;
        std::vector<std::u16string> oldNames;
        for (const NameAttr& n : selected)
            oldNames.push_back(n.name);
        try {
            oldEntryRemains = entryListed(from, oldNames);
        } catch (const NTFSError&) {
            // Unreadable: undo as far as the device lets us.
        }
        try {
            if (oldEntryRemains && !linkFirst)
                writeRecord(record, unchanged);
            else if (!oldEntryRemains && linkFirst)
                writeRecord(record, renamed);
        } catch (const NTFSError&) {
        }
        if (oldEntryRemains)
            removeNewEntry();
        throw;
    }
    if (linkFirst)
        writeRecord(record, renamed);
}

void NTFSVolume::makeRoom(std::uint64_t record, Bytes& bytes, bool isDirectory)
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
    if (data == listed.attributes.end())
        throw NTFSError::unsupported("MFT-Eintrag voll (Name zu lang für diese Datei)");
    Attribute parsed = parseAttribute(ByteView(bytes).slice(std::size_t(data->offset), std::size_t(data->length)).span());
    Bytes content = *parsed.residentValue;
    if (content.empty())
        throw NTFSError::unsupported("MFT-Eintrag voll (Name zu lang für diese Datei)");
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    std::uint64_t count = (content.size() + cluster - 1) / cluster;
    std::vector<ClusterPiece> pieces = allocateClusters(count, 0, true);
    RunList runs;
    std::uint64_t vcn = 0;
    for (const ClusterPiece& piece : pieces) {
        runs.push_back({vcn, piece.lcn, piece.length});
        vcn += piece.length;
    }
    // Data on disk before the record that maps it.
    Bytes padded = content;
    padded.resize(count * cluster, 0);
    try {
        writeRuns(runs, 0, padded);
        replaceAttribute(bytes, std::size_t(data->offset), std::size_t(data->length),
                         encodeNonResidentAttribute(AttrType::data, "", runs, count * cluster, content.size(),
                                                    content.size(), 0));
    } catch (const NTFSError&) {
        freeClusters(pieces);
        throw;
    }
    touchAfterDataChange(record, bytes);
    bytes = readRecordBytes(record);
}
