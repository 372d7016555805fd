// Assembling attribute streams and reading byte ranges of them.
#include <algorithm>

#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfs {

// Gathers a record's attributes into streams and reads bytes from them. A caller gets from a
// record number to an AttrStream by way of allAttributes and stream, and the two read methods hand
// that on to m_records, which does the reading. dataStream, readStream and streamNames read the
// record anew at each call; the last two also refuse a record that is not in use, which dataStream
// leaves to its caller.
std::optional<AttrStream> NTFSVolume::stream(const std::vector<Attribute>& attributes, std::uint32_t type,
                                             std::string_view name) const
{
    return streamOf(attributes, type, name);
}

AttrStream NTFSVolume::dataStream(std::uint64_t record)
{
    std::optional<AttrStream> found = stream(allAttributes(readRecord(record)), AttrType::data, "");
    if (!found)
        throw device::NTFSError::notFound("Datei " + std::to_string(record) + " hat keinen Inhalt");
    return *found;
}

device::Bytes NTFSVolume::read(const AttrStream& stream, std::uint64_t offset, std::optional<std::int64_t> count)
{
    return m_records.read(stream, offset, count);
}

std::size_t NTFSVolume::readInto(const AttrStream& stream, std::uint64_t offset, std::span<std::uint8_t> out)
{
    return m_records.readInto(stream, offset, out);
}

// A stream that does not exist gives nullopt, while a record not in use throws, so a caller can
// tell the two apart.
std::optional<device::Bytes> NTFSVolume::readStream(FileReference fileReference, std::string_view name)
{
    const std::uint64_t record = recordOf(fileReference);
    MFTRecord parsed = readRecord(record);
    if (!parsed.inUse())
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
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
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    std::vector<std::string> names;
    for (const Attribute& attribute : allAttributes(parsed)) {
        // The unnamed stream is the file's own content and is not listed.
        if (attribute.type != AttrType::data || attribute.name.empty())
            continue;
        // Names that differ only in their Unicode composition count as one, and the first spelling
        // met is the one returned.
        bool listed = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return device::canonicallyEqual(n, attribute.name); });
        if (!listed)
            names.push_back(attribute.name);
    }
    return names;
}

} // namespace brelvaro::ntfs
