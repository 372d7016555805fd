// The bookkeeping after a file's data changed: times and sizes in the record
// and in every directory entry of the file.
#include <algorithm>
#include <map>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/DirIndex.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileRecords.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/NameAttributes.h"
#include "extension/ntfs/RecordTimes.h"

namespace brelvaro::ntfs {

namespace {
std::size_t valueStart(const device::Bytes& record, const RawAttr& attribute)
{
    return std::size_t(attribute.offset) + device::ByteView(record).u16(std::size_t(attribute.offset) + AttrField::valueOffset);
}
} // namespace

void NTFSVolume::touchAfterDataChange(std::uint64_t record, device::Bytes bytes)
{
    writeWithSizes(record, std::move(bytes), ntfsTimeFromDate(m_clock.now()));
}

void NTFSVolume::touchAfterAllocationChange(std::uint64_t record, device::Bytes bytes)
{
    writeWithSizes(record, std::move(bytes), std::nullopt);
}

void NTFSVolume::writeWithSizes(std::uint64_t record, device::Bytes bytes, std::optional<std::uint64_t> changeTime)
{
    // The sizes come from the data attribute's header; nothing else of the
    // record needs parsing unless the data lives in an extension record.
    const std::optional<RepeatedSizes> sizes = FileRecords::dataSizes(*this, record, bytes);
    if (!sizes)
        throw device::NTFSError::corrupt("Datei ohne Inhalt-Attribut");
    const std::uint64_t allocated = sizes->allocated;
    const std::uint64_t size = sizes->size;
    const RawAttributes listed = rawAttributes(bytes);
    if (changeTime)
        setChangeTimes(bytes, listed, *changeTime);
    for (const RawAttr& attribute : listed.attributes) {
        if (attribute.nonResident || attribute.type != AttrType::fileName)
            continue;
        std::size_t value = valueStart(bytes, attribute);
        std::size_t length = device::ByteView(bytes).u32(std::size_t(attribute.offset) + AttrField::valueLength);
        if (length >= FileNameValue::nameAt) {
            device::setU64(bytes, allocated, value + FileNameValue::allocatedSizeAt);
            device::setU64(bytes, size, value + FileNameValue::dataSizeAt);
        }
    }
    writeRecord(record, bytes);
    entriesFollow(record, bytes);
}

void NTFSVolume::entriesFollow(std::uint64_t record, const device::Bytes& bytes)
{
    if (!m_entriesLag) {
        refreshEntries(nameAttributes(bytes));
        return;
    }
    noteLagging(record, bytes);
    catchUpWhenDue();
}

void NTFSVolume::noteLagging(std::uint64_t record, const device::Bytes& bytes)
{
    if (m_laggingEntries.empty())
        m_lagSince = m_clock.now();
    m_laggingEntries[record] = device::ByteView(bytes).u16(RecordField::sequence);
}

void NTFSVolume::directoryEntryLags(const DirIndex& index)
{
    // The root's own entry is left as it is, as setTimes() leaves it.
    if (index.number() != rootRecord)
        noteLagging(index.number(), index.recordBytes());
}

void NTFSVolume::catchUpWhenDue()
{
    if (m_laggingEntries.size() >= maxLaggingFiles
        || (!m_laggingEntries.empty() && m_clock.now() - m_lagSince >= std::chrono::duration<double>(maxLagSeconds)))
        updateLaggingEntries();
}

void NTFSVolume::refreshEntries(const std::vector<NameAttr>& names)
{
    std::map<std::uint64_t, std::vector<const NameAttr*>> byDirectory;
    for (const NameAttr& name : names)
        if (name.value.size() >= FileNameValue::nameAt)
            byDirectory[name.parent].push_back(&name);
    // The records are on disk: a directory entry that cannot be updated (say,
    // in a directory with an attribute list) only keeps older copies of the
    // times and sizes, and must not fail the change. Each directory is one
    // transaction, so each of its blocks is written once however many of its
    // entries changed; one that fails rolls back as it goes out of scope.
    for (const auto& [directory, inDirectory] : byDirectory) {
        try {
            DirIndex index(*this, directory);
            for (const NameAttr* name : inDirectory) {
                try {
                    index.modifyEntry(name->name, [&](IndexEntry& entry) {
                        if (entry.key.size() < FileNameValue::nameAt)
                            throw device::NTFSError::corrupt("Indexeintrag");
                        std::copy(name->value.begin() + FileNameValue::createdAt,
                                  name->value.begin() + FileNameValue::reparseAt,
                                  entry.key.begin() + FileNameValue::createdAt);
                    });
                } catch (const device::NTFSError&) {
                }
            }
            index.commit();
        } catch (const device::NTFSError&) {
        }
    }
}

void NTFSVolume::updateLaggingEntries()
{
    std::map<std::uint64_t, std::uint16_t> due;
    due.swap(m_laggingEntries);
    updateEntriesOf(due);
}

void NTFSVolume::updateLaggingEntries(std::uint64_t record)
{
    auto lagging = m_laggingEntries.find(record);
    if (lagging == m_laggingEntries.end())
        return;
    std::map<std::uint64_t, std::uint16_t> due{*lagging};
    m_laggingEntries.erase(lagging);
    updateEntriesOf(due);
}

void NTFSVolume::updateEntriesOf(const std::map<std::uint64_t, std::uint16_t>& due)
{
    std::vector<NameAttr> names;
    for (const auto& [number, sequence] : due) {
        try {
            device::Bytes bytes = readRecordBytes(number);
            device::ByteView view(bytes);
            // A record freed (and perhaps reused) since has no entries of this file left.
            if (!(view.u16(RecordField::flags) & recordInUse) || view.u16(RecordField::sequence) != sequence)
                continue;
            for (NameAttr& name : nameAttributes(bytes))
                names.push_back(std::move(name));
        } catch (const device::NTFSError&) {
        }
    }
    refreshEntries(names);
}

} // namespace brelvaro::ntfs
