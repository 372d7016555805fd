// Assembling attribute streams and reading byte ranges of them.
#include <algorithm>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "device/Unicode.h"
#include "ntfs/CompressedRead.h"
#include "ntfs/NTFSVolume.h"

namespace {
// Bytes the run list maps, counting holes: a stream never holds data past it.
std::uint64_t mappedBytes(const RunList& runs, std::uint64_t clusterSize)
{
    std::uint64_t endVCN = 0;
    for (const Run& run : runs)
        if (run.length <= UINT64_MAX - run.vcn)
            endVCN = std::max(endVCN, run.vcn + run.length);
    return endVCN > UINT64_MAX / clusterSize ? UINT64_MAX : endVCN * clusterSize;
}
} // namespace

std::optional<AttrStream> NTFSVolume::stream(const std::vector<Attribute>& attributes, std::uint32_t type,
                                             std::string_view name) const
{
    std::vector<const Attribute*> kept;
    for (const Attribute& attribute : attributes)
        if (attribute.type == type && canonicallyEqual(attribute.name, name))
            kept.push_back(&attribute);
    if (kept.empty())
        return std::nullopt;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Attribute* a, const Attribute* b) { return a->startVCN < b->startVCN; });

    AttrStream result;
    const Attribute& first = *kept.front();
    result.flags = first.flags;
    if (first.isResident()) {
        result.residentValue = first.residentValue;
        result.dataSize = result.initializedSize = first.residentValue->size();
        return result;
    }
    for (const Attribute* extent : kept)
        result.runs.insert(result.runs.end(), extent->runs.begin(), extent->runs.end());
    result.dataSize = first.dataSize;
    result.initializedSize = first.initializedSize;
    result.compressionUnit = first.compressionUnit;
    return result;
}

AttrStream NTFSVolume::dataStream(std::uint64_t record)
{
    std::optional<AttrStream> found = stream(allAttributes(readRecord(record)), AttrType::data, "");
    if (!found)
        throw NTFSError::notFound("Datei " + std::to_string(record) + " hat keinen Inhalt");
    return *found;
}

Bytes NTFSVolume::read(const AttrStream& stream, std::uint64_t offset, std::optional<std::int64_t> count)
{
    if (offset >= stream.dataSize || (count && *count <= 0))
        return {};
    std::uint64_t n = stream.dataSize - offset;
    if (count)
        n = std::min(n, std::uint64_t(*count));
    if (stream.residentValue)
        return ByteView(*stream.residentValue).bytes(std::size_t(offset), std::size_t(n));
    checkReadable(stream, offset, n);
    Bytes result(n);
    readInto(stream, offset, result);
    return result;
}

Bytes NTFSVolume::readMetadata(const AttrStream& stream, std::uint64_t offset, std::size_t count)
{
    if (stream.residentValue || (stream.flags & attributeCompressed) || offset >= stream.initializedSize
        || count > stream.initializedSize - offset
        || count > stream.dataSize - std::min(offset, stream.dataSize))
        return read(stream, offset, std::int64_t(count));
    checkReadable(stream, offset, count);
    return m_records.readMetadataBytes(stream.runs, offset, count);
}

void NTFSVolume::checkReadable(const AttrStream& stream, std::uint64_t offset, std::uint64_t count) const
{
    if (stream.flags & attributeEncrypted)
        throw NTFSError::unsupported("verschlüsselte Datei (EFS)");
    if ((stream.flags & attributeCompressed) && stream.compressionUnit != 0
        && !compressedLayoutReadable(std::uint64_t(m_clusterSize), stream.compressionUnit))
        throw NTFSError::unsupported("von Windows komprimierte Datei");
    // The sizes come from disk: never allocate for bytes the runs cannot hold.
    std::uint64_t mapped = mappedBytes(stream.runs, std::uint64_t(m_clusterSize));
    if (offset > mapped || count > mapped - offset)
        throw NTFSError::corrupt("Datengröße " + std::to_string(stream.dataSize) + " größer als die Zuordnung");
}

std::size_t NTFSVolume::readInto(const AttrStream& stream, std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= stream.dataSize || out.empty())
        return 0;
    std::uint64_t n = std::min<std::uint64_t>(stream.dataSize - offset, out.size());
    if (stream.residentValue) {
        ByteView(*stream.residentValue).need(std::size_t(offset), std::size_t(n));
        std::copy_n(stream.residentValue->begin() + std::ptrdiff_t(offset), n, out.begin());
        return std::size_t(n);
    }
    checkReadable(stream, offset, n);
    std::uint64_t real = offset >= stream.initializedSize ? 0 : std::min(stream.initializedSize - offset, n);
    if ((stream.flags & attributeCompressed) && stream.compressionUnit != 0)
        readCompressedInto(m_records, stream.runs, std::uint64_t(m_clusterSize), stream.compressionUnit, offset,
                           out.subspan(0, std::size_t(real)));
    else
        m_records.readRunsInto(stream.runs, offset, out.subspan(0, std::size_t(real)));
    std::fill(out.begin() + std::ptrdiff_t(real), out.begin() + std::ptrdiff_t(n), 0);
    return std::size_t(n);
}

std::optional<Bytes> NTFSVolume::readStream(FileReference fileReference, std::string_view name)
{
    const std::uint64_t record = recordOf(fileReference);
    MFTRecord parsed = readRecord(record);
    if (!parsed.inUse())
        throw NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    std::optional<AttrStream> found = stream(allAttributes(parsed), AttrType::data, name);
    if (!found)
        return std::nullopt;
    return read(*found, 0);
}

std::vector<std::string> NTFSVolume::streamNames(FileReference fileReference)
{
    const std::uint64_t record = recordOf(fileReference);
    MFTRecord parsed = readRecord(record);
    if (!parsed.inUse())
        throw NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    std::vector<std::string> names;
    for (const Attribute& attribute : allAttributes(parsed)) {
        if (attribute.type != AttrType::data || attribute.name.empty())
            continue;
        bool listed = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return canonicallyEqual(n, attribute.name); });
        if (!listed)
            names.push_back(attribute.name);
    }
    return names;
}
