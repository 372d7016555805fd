// Reading MFT records, with their copy in $MFTMirr, and following attribute lists.
#include <algorithm>
#include <cstring>
#include <utility>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "ntfs/FileReference.h"
#include "ntfs/Fixups.h"
#include "ntfs/MFTMirror.h"
#include "ntfs/NTFSVolume.h"

namespace {
// Records read together after two misses in a row.
constexpr std::uint64_t recordsAhead = 32;

namespace AttrListField {
constexpr std::size_t length = 4;
constexpr std::size_t reference = 16;
constexpr std::size_t minimumLength = 26;
} // namespace AttrListField
} // namespace

Bytes NTFSVolume::readRecordBytes(std::uint64_t number)
{
    // Past the end of the $MFT there is no record, only what zeros would give.
    if (number >= mftRecordCount())
        throw NTFSError::corrupt("Kennung FILE fehlt");
    const std::size_t size = std::size_t(m_mftRecordSize);
    const std::uint64_t offset = number * size;
    std::optional<std::uint64_t> position = m_records.devicePosition(m_mftRuns, offset, size);
    std::optional<Bytes> bytes;
    if (position)
        bytes = m_records.metadataCache().copy(*position, size);
    // A miss right after a miss: records read in order (a listing, a stat of
    // each file) take the next ones along.
    if (!bytes && position && number == m_recordAfterMiss)
        bytes = readRecordsAhead(number, *position);
    if (!bytes) {
        bytes.emplace(size);
        m_records.readRunsInto(m_mftRuns, offset, *bytes);
        if (position)
            m_records.metadataCache().store(*position, *bytes);
        m_recordAfterMiss = number + 1;
    }
    try {
        applyFixups(*bytes, "FILE");
    } catch (const NTFSError&) {
        std::optional<Bytes> copy = mirrorCopy(number);
        if (!copy)
            throw;
        return *std::move(copy);
    }
    return *std::move(bytes);
}

std::optional<Bytes> NTFSVolume::mirrorCopy(std::uint64_t number)
{
    if (number >= MFTMirror::minimumRecords || m_mirrorLCN == 0 || m_mirrorLCN >= totalClusters())
        return std::nullopt;
    try {
        Bytes copy = m_device->read(m_mirrorLCN * std::uint64_t(m_clusterSize) + number * std::uint64_t(m_mftRecordSize),
                                    m_mftRecordSize);
        applyFixups(copy, "FILE");
        return copy;
    } catch (const NTFSError&) {
        return std::nullopt;
    }
}

std::optional<Bytes> NTFSVolume::readRecordsAhead(std::uint64_t number, std::uint64_t position)
{
    const std::size_t size = std::size_t(m_mftRecordSize);
    std::uint64_t count = std::min(recordsAhead, mftRecordCount() - number);
    // No further than the run goes, so that one device read fetches them.
    while (count > 1 && !m_records.devicePosition(m_mftRuns, number * size, count * size))
        count /= 2;
    if (count < 2)
        return std::nullopt;
    Bytes batch(count * size);
    try {
        m_device->readInto(position, batch);
    } catch (const NTFSError&) {
        // Perhaps only a later record is unreadable: this one is read alone.
        return std::nullopt;
    }
    const std::span<const std::uint8_t> read(batch);
    for (std::uint64_t i = 0; i < count; ++i)
        m_records.metadataCache().store(position + i * size, read.subspan(i * size, size));
    m_recordAfterMiss = number + count;
    return Bytes(batch.begin(), batch.begin() + std::ptrdiff_t(size));
}

MFTRecord NTFSVolume::readRecord(std::uint64_t number)
{
    return parseRecord(readRecordBytes(number), number);
}

std::vector<Attribute> NTFSVolume::allAttributes(MFTRecord&& record)
{
    bool listed = std::any_of(record.attributes.begin(), record.attributes.end(),
                              [](const Attribute& a) { return a.type == AttrType::attributeList; });
    return listed ? allAttributes(std::as_const(record)) : std::move(record.attributes);
}

std::vector<Attribute> NTFSVolume::allAttributes(const MFTRecord& record)
{
    auto list = std::find_if(record.attributes.begin(), record.attributes.end(),
                             [](const Attribute& a) { return a.type == AttrType::attributeList; });
    if (list == record.attributes.end())
        return record.attributes;

    std::optional<AttrStream> listStream = stream({*list}, AttrType::attributeList, list->name);
    if (listStream->dataSize > maxAttributeListBytes)
        throw NTFSError::corrupt("Attributliste zu groß");
    Bytes content = read(*listStream, 0);
    ByteView view(content);

    std::vector<std::uint64_t> extensions;
    std::size_t offset = 0;
    while (offset + AttrListField::minimumLength <= content.size()) {
        std::size_t length = view.u16(offset + AttrListField::length);
        if (length < AttrListField::minimumLength)
            break;
        std::uint64_t reference = FileReference::unpack(view.u64(offset + AttrListField::reference)).record;
        if (reference != record.number && std::find(extensions.begin(), extensions.end(), reference) == extensions.end())
            extensions.push_back(reference);
        offset += length;
    }

    std::vector<Attribute> result = record.attributes;
    for (std::uint64_t number : extensions) {
        MFTRecord extension = readRecord(number);
        result.insert(result.end(), std::make_move_iterator(extension.attributes.begin()),
                      std::make_move_iterator(extension.attributes.end()));
    }
    return result;
}
