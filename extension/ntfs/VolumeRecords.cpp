// Reading through run lists, reading MFT records and following attribute lists.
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

Bytes NTFSVolume::readRuns(const RunList& runs, std::uint64_t offset, std::size_t count)
{
    Bytes result(count);
    readRunsInto(runs, offset, result);
    return result;
}

void NTFSVolume::readRunsInto(const RunList& runs, std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (out.empty())
        return;
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    const std::uint64_t clusters = totalClusters();
    const std::uint64_t count = out.size();
    const std::uint64_t end = count > UINT64_MAX - offset ? UINT64_MAX : offset + count;
    auto zero = [&](std::uint64_t from, std::uint64_t to) {
        std::memset(out.data() + (from - offset), 0, to - from);
    };
    std::uint64_t p = offset;
    for (const Run& run : runs) {
        // A run whose byte range does not fit 64 bits cannot be real.
        if (run.vcn > UINT64_MAX / cluster || run.length > UINT64_MAX / cluster - run.vcn)
            throw NTFSError::corrupt("Run-Liste");
        std::uint64_t runStart = run.vcn * cluster;
        std::uint64_t runEnd = (run.vcn + run.length) * cluster;
        if (p >= runEnd)
            continue;
        if (runStart >= end)
            break;
        if (p < runStart) {
            zero(p, runStart);
            p = runStart;
        }
        std::uint64_t stop = std::min(end, runEnd);
        if (run.lcn) {
            if (run.length > clusters || *run.lcn > clusters - run.length)
                throw NTFSError::corrupt("Run-Liste zeigt hinter das Laufwerksende");
            m_device->readInto(*run.lcn * cluster + (p - runStart), out.subspan(p - offset, stop - p));
        } else {
            zero(p, stop);
        }
        p = stop;
        if (stop >= end)
            break;
    }
    if (p < end)
        zero(p, end);
}

std::optional<std::uint64_t> NTFSVolume::devicePosition(const RunList& runs, std::uint64_t offset,
                                                        std::size_t count) const
{
    // The same checks as readRunsInto(), so that a cached answer is one it would give.
    const std::uint64_t cluster = std::uint64_t(m_clusterSize);
    for (const Run& run : runs) {
        if (run.vcn > UINT64_MAX / cluster || run.length > UINT64_MAX / cluster - run.vcn)
            return std::nullopt;
        std::uint64_t runStart = run.vcn * cluster;
        std::uint64_t runEnd = (run.vcn + run.length) * cluster;
        if (offset >= runEnd)
            continue;
        if (offset < runStart || count > runEnd - offset || !run.lcn || run.length > totalClusters()
            || *run.lcn > totalClusters() - run.length)
            return std::nullopt;
        return *run.lcn * cluster + (offset - runStart);
    }
    return std::nullopt;
}

void NTFSVolume::readMetadataInto(const RunList& runs, std::uint64_t offset, std::span<std::uint8_t> out)
{
    std::optional<std::uint64_t> position = devicePosition(runs, offset, out.size());
    if (position && m_metadataCache.read(*position, out))
        return;
    readRunsInto(runs, offset, out);
    if (position)
        m_metadataCache.store(*position, out);
}

Bytes NTFSVolume::readMetadataBytes(const RunList& runs, std::uint64_t offset, std::size_t count)
{
    std::optional<std::uint64_t> position = devicePosition(runs, offset, count);
    if (position)
        if (std::optional<Bytes> cached = m_metadataCache.copy(*position, count))
            return *std::move(cached);
    Bytes bytes(count);
    readRunsInto(runs, offset, bytes);
    if (position)
        m_metadataCache.store(*position, bytes);
    return bytes;
}

const NTFSVolume::CheckedBlock* NTFSVolume::checkedBlock(const RunList& runs, std::uint64_t offset,
                                                         std::size_t count)
{
    std::optional<std::uint64_t> position = devicePosition(runs, offset, count);
    if (!position)
        return nullptr;
    auto found = m_checkedBlocks.find(*position);
    return found == m_checkedBlocks.end() || found->second.bytes.size() != count ? nullptr : &found->second;
}

const NTFSVolume::CheckedBlock* NTFSVolume::keepCheckedBlock(const RunList& runs, std::uint64_t offset,
                                                             CheckedBlock&& block)
{
    // A few suffice: the path of one name, in a directory or two.
    constexpr std::size_t keptBlocks = 16;
    std::optional<std::uint64_t> position = devicePosition(runs, offset, block.bytes.size());
    if (!position)
        return nullptr;
    if (m_checkedBlocks.size() >= keptBlocks)
        m_checkedBlocks.clear();
    CheckedBlock& kept = m_checkedBlocks[*position];
    kept = std::move(block);
    return &kept;
}

const std::optional<Entry>* NTFSVolume::lastFound(std::uint64_t directory, std::u16string_view name) const
{
    if (!m_lastFound || m_lastFound->writeCount != m_writeCount || m_lastFound->directory != directory
        || m_lastFound->upcaseSize != m_upcase.size() || m_lastFound->name != name)
        return nullptr;
    return &m_lastFound->entry;
}

void NTFSVolume::noteFound(std::uint64_t directory, std::u16string_view name, const std::optional<Entry>& entry)
{
    m_lastFound = FoundName{directory, std::u16string(name), m_writeCount, m_upcase.size(), entry};
}

Bytes NTFSVolume::readRecordBytes(std::uint64_t number)
{
    // Past the end of the $MFT there is no record, only what zeros would give.
    if (number >= mftRecordCount())
        throw NTFSError::corrupt("Kennung FILE fehlt");
    const std::size_t size = std::size_t(m_mftRecordSize);
    const std::uint64_t offset = number * size;
    std::optional<std::uint64_t> position = devicePosition(m_mftRuns, offset, size);
    std::optional<Bytes> bytes;
    if (position)
        bytes = m_metadataCache.copy(*position, size);
    // A miss right after a miss: records read in order (a listing, a stat of
    // each file) take the next ones along.
    if (!bytes && position && number == m_recordAfterMiss)
        bytes = readRecordsAhead(number, *position);
    if (!bytes) {
        bytes.emplace(size);
        readRunsInto(m_mftRuns, offset, *bytes);
        if (position)
            m_metadataCache.store(*position, *bytes);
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
    while (count > 1 && !devicePosition(m_mftRuns, number * size, count * size))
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
        m_metadataCache.store(position + i * size, read.subspan(i * size, size));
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
