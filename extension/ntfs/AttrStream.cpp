/*
 * Gathers the extents of one attribute, sorts them by starting VCN and joins their runs into a
 * single stream. Only pointers are sorted, so the caller's attributes stay untouched.
 */
#include "extension/ntfs/AttrStream.h"

#include <algorithm>

#include "extension/device/Unicode.h"
#include "extension/ntfs/MFTRecord.h"

namespace brelvaro::ntfs {

std::optional<AttrStream> streamOf(const std::vector<Attribute>& attributes, std::uint32_t type,
                                   std::string_view name)
{
    std::vector<const Attribute*> kept;
    for (const Attribute& attribute : attributes)
        if (attribute.type == type && device::canonicallyEqual(attribute.name, name))
            kept.push_back(&attribute);
    if (kept.empty())
        return std::nullopt;
    // Extents may arrive in any order, but runs carry meaning only in VCN order, and the front one
    // must be the extent that starts the stream.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Attribute* a, const Attribute* b) { return a->startVCN < b->startVCN; });

    AttrStream result;
    const Attribute& first = *kept.front();
    result.flags = first.flags;
    // A resident value is whole in itself, so its length serves as both sizes and no runs are
    // gathered.
    if (first.isResident()) {
        result.residentValue = first.residentValue;
        result.dataSize = result.initializedSize = first.residentValue->size();
        return result;
    }
    for (const Attribute* extent : kept)
        result.runs.insert(result.runs.end(), extent->runs.begin(), extent->runs.end());
    // Sizes and compression unit are taken from the first extent alone; later extents contribute
    // just their runs.
    result.dataSize = first.dataSize;
    result.initializedSize = first.initializedSize;
    result.compressionUnit = first.compressionUnit;
    return result;
}

} // namespace brelvaro::ntfs
