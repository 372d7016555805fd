// Creating and removing files and directories. Each orders its
// writes so that a failure half-way leaves no name pointing at a record that
// does not carry it, and never two files sharing clusters.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/IndexRoot.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/NewRecordContents.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/RecordTimes.h"
#include "extension/ntfs/ReparsePoint.h"
#include "extension/ntfs/StandardInformation.h"
#include "extension/ntfs/UndoGuard.h"

namespace brelvaro::ntfs {

namespace {

std::uint16_t sequenceOf(const device::Bytes& record) { return device::ByteView(record).u16(RecordField::sequence); }
} // namespace

std::u16string NTFSVolume::entryName(std::string_view name)
{
    std::u16string units = device::utf16FromUTF8(name);
    if (units.size() > maxNameUnits)
        throw device::NTFSError::nameTooLong(std::string(name));
    return units;
}

void NTFSVolume::validateName(std::string_view name)
{
    std::u16string units = entryName(name);
    if (units.empty() || name == "." || name == "..")
        throw device::NTFSError::invalidName(std::string(name));
    for (char16_t unit : units)
        if (unit < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(unit) != std::u16string_view::npos)
            throw device::NTFSError::invalidName("\u201E" + std::string(name) + "\u201C enthält unter Windows verbotene Zeichen");
    if (units.back() == u'.' || units.back() == u' ')
        throw device::NTFSError::invalidName("darf nicht auf Punkt oder Leerzeichen enden");
}

FileReference NTFSVolume::create(FileReference directory, std::string_view name, bool isDirectory)
{
    return createRecord(recordOf(directory), name, isDirectory, nullptr);
}

FileReference NTFSVolume::createRecord(std::uint64_t directory, std::string_view name, bool isDirectory,
                                       const ReparsePoint* reparse)
{
    requireWritable();
    requireUnprotected(directory);
    validateName(name);
    std::u16string units = device::utf16FromUTF8(name);
    DirIndex index(*this, directory);
    if (index.find(units))
        throw device::NTFSError::exists(std::string(name));
    std::uint16_t directorySequence = sequenceOf(index.recordBytes());

    RecordSlot slot = allocateRecord();
    std::uint64_t time = ntfsTimeFromDate(m_clock.now());
    device::Bytes record = newRecordBuffer(slot.number, slot.sequence, isDirectory ? 0x0003 : 0x0001);
    const device::Bytes standard = StandardInformation{FileTimes::allAt(time), (isDirectory ? 0 : StandardInformation::archiveAttribute)
                                                                            | (reparse ? FileNameValue::reparsePointAttribute : 0)}
                               .encode();
    device::Bytes fileName = fileNameValue(FileReference(directory, directorySequence), time, isDirectory, units);
    if (reparse)
        markReparsePoint(fileName, reparse->tag);
    insertAttribute(encodeResidentAttribute(AttrType::standardInformation, "", standard, 0, false), record);
    insertAttribute(encodeResidentAttribute(AttrType::fileName, "", fileName, 0, true), record);
    insertAttribute(encodeResidentAttribute(AttrType::securityDescriptor, "", defaultSecurityDescriptor(), 0, false),
                    record);
    if (isDirectory) {
        const device::Bytes root = IndexRoot::empty(AttrType::fileName, IndexRoot::fileNameCollation,
                                            std::uint32_t(m_indexRecordSize), std::uint64_t(m_clusterSize));
        insertAttribute(encodeResidentAttribute(AttrType::indexRoot, IndexRoot::directoryIndexName, root, 0, false), record);
    } else {
        insertAttribute(encodeResidentAttribute(AttrType::data, "", {}, 0, false), record);
    }
    std::vector<ClusterPiece> reparseClusters;
    if (reparse) {
        // A reparse point that cannot be placed leaves the slot free again.
        UndoGuard slotBack([&] { markRecord(slot.number, false); });
        reparseClusters = placeReparsePoint(record, *reparse);
        slotBack.disarm();
    }
    writeRecord(slot.number, record);

    const std::uint64_t reference = FileReference(slot.number, slot.sequence).pack();
    // Undone, the slot is free again; where that fails too it stays taken:
    // a lost record, never a wrong name.
    enterName(index, directory, fileName, reference, time, [&] {
        device::setU16(record, 0, RecordField::flags);
        writeRecord(slot.number, record);
        freeClusters(reparseClusters);
        markRecord(slot.number, false);
    });
    catchUpWhenDue();
    return {slot.number, slot.sequence};
}

std::uint64_t NTFSVolume::recordToRemove(DirIndex& index, std::uint64_t directory, std::string_view name,
                                          std::u16string_view units)
{
    std::optional<std::uint64_t> reference = index.referenceOf(units);
    if (!reference)
        throw device::NTFSError::notFound(std::string(name));
    std::uint64_t record = FileReference::unpack(*reference).record;
    requireUnprotected(directory, record);
    return record;
}

void NTFSVolume::removeEntries(DirIndex& index, const std::vector<NameAttr>& names)
{
    // A failure leaves the staged removals to the index, which the caller
    // drops, rolling them back.
    for (const NameAttr& name : names)
        index.remove(name.name);
    index.stampChange(ntfsTimeFromDate(m_clock.now()));
    index.commit();
    directoryEntryLags(index);
}

void NTFSVolume::enterName(DirIndex& index, std::uint64_t directory, const device::Bytes& fileName, std::uint64_t reference,
                           std::uint64_t time, const std::function<void()>& undo)
{
    // The index gives back its new space before the caller's undo runs. A
    // commit that stopped part-way may have put the entry on disk: then the
    // name stands, and nothing is undone.
    UndoGuard undoUnlessEntered([&] {
        index.rollback();
        if (!undo)
            return;
        const std::u16string units = nameUnits(fileName);
        std::vector<DirEntry> entries = list(directory, true);
        if (std::none_of(entries.begin(), entries.end(), [&](const DirEntry& e) {
                return e.reference == reference && nameUnits(e.key) == units;
            }))
            undo();
    });
    index.insert(fileName, reference);
    index.stampChange(time);
    index.commit();
    undoUnlessEntered.disarm();
    directoryEntryLags(index);
}

void NTFSVolume::freeRecord(std::uint64_t record, device::Bytes& bytes, const MFTRecord& parsed)
{
    // The base record goes first: then no record in use names the
    // extension records that follow it out.
    std::optional<FileRecords> extensions;
    if (hasAttributeList(bytes))
        extensions.emplace(*this, record, bytes);
    std::vector<ClusterPiece> pieces;
    for (const Attribute& attribute : parsed.attributes)
        for (const Run& run : attribute.runs)
            if (run.lcn && run.length)
                pieces.push_back({*run.lcn, run.length});
    unlistReparsePoint(parsed);
    std::uint16_t sequence = sequenceOf(bytes);
    device::setU16(bytes, std::uint16_t(device::ByteView(bytes).u16(RecordField::flags) & ~recordInUse), RecordField::flags);
    device::setU16(bytes, sequence == 0xFFFF || sequence == 0 ? 1 : std::uint16_t(sequence + 1), RecordField::sequence);
    writeRecord(record, bytes);
    if (extensions)
        extensions->freeExtensionsAfterBase();
    freeClusters(pieces);
    markRecord(record, false);
}

void NTFSVolume::remove(FileReference directoryReference, std::string_view name)
{
    const std::uint64_t directory = recordOf(directoryReference);
    requireWritable();
    std::u16string units = entryName(name);
    DirIndex index(*this, directory);
    std::uint64_t record = recordToRemove(index, directory, name, units);

    device::Bytes bytes = readRecordBytes(record);
    FileRecords::bringNamesIntoBase(*this, record, bytes);
    MFTRecord parsed = parseRecord(bytes, record);
    std::vector<NameAttr> names = nameAttributes(bytes);
    std::vector<NameAttr> selected = namesToRemove(names, directory, units);
    // A directory that keeps another name (a move cut short) only loses this
    // one, contents and all staying under the other.
    if (parsed.isDirectory() && selected.size() == names.size() && !list(record, true).empty())
        throw device::NTFSError::notEmpty();

    removeEntries(index, selected);

    if (selected.size() < names.size()) {
        removeNameAttributes(bytes, selected);
        adjustLinkCount(bytes, -int(selected.size()));
        setStatusChangeTime(bytes, ntfsTimeFromDate(m_clock.now()));
        FileRecords::writeBase(*this, record, bytes);
        return;
    }
    // The last name is gone. The record goes out as free before its clusters
    // are released: a failure in between loses space but never lets another
    // file get clusters this record still maps.
    freeRecord(record, bytes, parsed);
}

} // namespace brelvaro::ntfs
