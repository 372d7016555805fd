// Symbolic links: a file whose $REPARSE_POINT holds the target, as Windows
// makes them. Its $STANDARD_INFORMATION, its $FILE_NAME and the directory
// entry carry the reparse-point attribute bit and the tag, so that a listing
// knows a link without reading its record.

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/ClusterReservation.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/LinkReader.h"
#include "extension/ntfs/LinkTarget.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/ReparseIndex.h"
#include "extension/ntfs/ReparsePoint.h"
#include "extension/ntfs/RunList.h"

namespace brelvaro::ntfs {

bool isLinkEntry(const DirEntry& entry)
{
    device::ByteView key(entry.key);
    if (key.size() < FileNameValue::nameAt || !(key.u32(FileNameValue::attributesAt) & FileNameValue::reparsePointAttribute))
        return false;
    const std::uint32_t tag = key.u32(FileNameValue::reparseAt);
    return tag == ReparsePoint::symbolicLinkTag || tag == ReparsePoint::mountPointTag;
}

void markReparsePoint(device::Bytes& fileName, std::uint32_t tag)
{
    device::setU32(fileName, device::ByteView(fileName).u32(FileNameValue::attributesAt) | FileNameValue::reparsePointAttribute,
           FileNameValue::attributesAt);
    device::setU32(fileName, tag, FileNameValue::reparseAt);
}

FileReference NTFSVolume::symlink(FileReference directoryReference, std::string_view name, std::string_view target)
{
    const std::uint64_t directory = recordOf(directoryReference);
    const ReparsePoint point = symbolicLinkPoint(target);
    // Windows makes a link to a directory a directory itself, and follows
    // it as one; so do other drivers.
    const FileReference file = createRecord(directory, name, leadsToDirectory(directory, target), &point);
    // After the name: a cut in between leaves the list one entry short, which
    // Windows' check completes; the other order could list a free record.
    keepReparseList([&] { ReparseIndex(*this).add({point.tag, file.pack()}); });
    return file;
}

bool NTFSVolume::leadsToDirectory(std::uint64_t directory, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    try {
        std::uint64_t at = directory;
        while (!target.empty()) {
            const std::size_t end = target.find('/');
            const std::string_view part = target.substr(0, end);
            target = end == std::string_view::npos ? std::string_view() : target.substr(end + 1);
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (at == rootRecord)
                    return false; // above the volume
                at = info(at).parent;
                continue;
            }
            std::optional<DirEntry> entry = find(at, part);
            if (!entry || !entry->isDirectory || isLinkEntry(*entry))
                return false;
            at = entry->recordNumber;
        }
        return true;
    } catch (const device::NTFSError&) {
        return false; // no name on this volume: a link to a file, or to nothing yet
    }
}

void NTFSVolume::unlistReparsePoint(const MFTRecord& parsed)
{
    keepReparseList([&] {
        if (std::optional<ReparsePoint> point = reparsePoint(parsed))
            ReparseIndex(*this).remove({point->tag, FileReference(parsed.number, parsed.sequence).pack()});
    });
}

void NTFSVolume::keepReparseList(const std::function<void()>& change)
{
    // The list is derived from the records and no file depends on it: a
    // change that fails leaves the list behind, never the file.
    try {
        change();
    } catch (const device::NTFSError&) {
    }
}

std::vector<ClusterPiece> NTFSVolume::placeReparsePoint(device::Bytes& record, const ReparsePoint& point)
{
    const device::Bytes value = point.encode();
    try {
        insertAttribute(encodeResidentAttribute(AttrType::reparsePoint, "", value, 0, false), record);
        return {};
    } catch (const device::NTFSError& error) {
        if (error.kind() != device::NTFSError::Kind::unsupported)
            throw;
        // No room in the record: the value goes to clusters of its own.
    }
    const std::uint64_t clusterBytes = std::uint64_t(m_clusterSize);
    const std::uint64_t count = (value.size() + clusterBytes - 1) / clusterBytes;
    ClusterReservation reserved(m_clusters);
    std::vector<ClusterPiece> pieces = reserved.allocate(count, 0, true);
    RunList runs;
    mergePiecesIntoRuns(runs, pieces);
    device::Bytes padded = value;
    padded.resize(count * clusterBytes, 0);
    writeRuns(runs, 0, padded);
    insertAttribute(encodeNonResidentAttribute(AttrType::reparsePoint, "", runs, count * clusterBytes, value.size(),
                                               value.size(), 0),
                    record);
    reserved.keep();
    return pieces;
}

std::optional<ReparsePoint> NTFSVolume::reparsePoint(const MFTRecord& record)
{
    return LinkReader(*this).reparsePoint(record);
}

std::optional<std::string> NTFSVolume::linkTarget(const MFTRecord& record)
{
    return LinkReader(*this).linkTarget(record);
}

std::optional<std::string> NTFSVolume::linkTarget(std::uint64_t record) { return linkTarget(readRecord(record)); }

} // namespace brelvaro::ntfs
