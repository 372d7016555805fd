// A record's reparse point and a link's target, read.
#include "extension/ntfs/LinkReader.h"

#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/AttrStream.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/LinkTarget.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/RecordStore.h"
#include "extension/ntfs/ReparsePoint.h"
#include "extension/ntfs/VolumeMachinery.h"

namespace brelvaro::ntfs {

namespace {
// As many parent steps as the move of a directory follows before it calls the chain a loop.
constexpr std::size_t maxDepth = 4096;
} // namespace

std::optional<ReparsePoint> LinkReader::reparsePoint(const MFTRecord& record)
{
    // Most records have none: those need no look at an attribute list.
    if (std::none_of(record.attributes.begin(), record.attributes.end(), [](const Attribute& a) {
            // An attribute list counts as a possible hit, because the reparse point may then sit
            // in another record.
            return a.type == AttrType::reparsePoint || a.type == AttrType::attributeList;
        }))
        return std::nullopt;
    const std::vector<Attribute> attributes = m_machinery.allAttributes(MFTRecord(record));
    std::optional<AttrStream> found = streamOf(attributes, AttrType::reparsePoint, "");
    if (!found)
        return std::nullopt;
    // The size comes from disk, so it is held to the limit before the whole stream is read into
    // memory.
    if (found->dataSize > ReparsePoint::maxValueBytes)
        throw device::NTFSError::corrupt("Analysepunkt: zu lang");
    return ReparsePoint::parse(m_machinery.records().read(*found, 0));
}

// The depth is worked out only for a target that is not flagged relative; it tells
// hostLinkTarget() how many ".." steps lead up to the volume's root.
std::optional<std::string> LinkReader::linkTarget(const MFTRecord& record)
{
    std::optional<ReparsePoint> point = reparsePoint(record);
    if (!point || !point->isLink())
        return std::nullopt;
    // Only Windows' absolute targets are shown relative to the link's place.
    std::size_t depth = 0;
    if (!point->isRelative()) {
        for (const Attribute& attribute : record.attributes)
            if (attribute.type == AttrType::fileName && attribute.isResident()) {
                // The first resident file name decides, so a file with several hard links is
                // measured from the parent of that one. The parent is already the link's
                // directory, so the link itself is not counted. Without such a name the depth
                // stays 0.
                depth = depthBelowRoot(
                    FileReference::unpack(device::ByteView(*attribute.residentValue).u64(FileNameValue::parentAt)).record);
                break;
            }
    }
    return hostLinkTarget(*point, depth);
}

// Climbs by the parent reference in each record's first resident file name, one record read per
// step. For a directory b inside a, with a in the root, it reads b, then a, and returns 2; for the
// root it reads nothing and returns 0.
std::size_t LinkReader::depthBelowRoot(std::uint64_t directory)
{
    std::size_t depth = 0;
    for (std::uint64_t at = directory; at != SystemRecord::root; ++depth) {
        // Damaged parent references can form a ring that never meets the root, so the climb is
        // bounded. A chain that reaches the root in exactly 4096 steps still passes.
        if (depth == maxDepth)
            throw device::NTFSError::corrupt("Ordnerkette mit Schleife");
        MFTRecord parsed = parseRecord(m_machinery.records().readRecordBytes(at), at);
        auto name = std::find_if(parsed.attributes.begin(), parsed.attributes.end(), [](const Attribute& a) {
            return a.type == AttrType::fileName && a.isResident();
        });
        // A record without a usable name ends the climb with the steps counted so far; it is not
        // treated as damage.
        if (name == parsed.attributes.end())
            break;
        at = FileReference::unpack(device::ByteView(*name->residentValue).u64(FileNameValue::parentAt)).record;
    }
    return depth;
}

} // namespace brelvaro::ntfs
