// Stat-like information of a record, the volume label and the free space.
#include <algorithm>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/ntfs/BitCount.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/SparseRuns.h"
#include "extension/ntfs/StandardInformation.h"
#include "extension/ntfs/VolumeLabel.h"

namespace brelvaro::ntfs {

namespace {
// Caps the buffer of each $Bitmap read at 1 MiB, so the memory freeBytes takes does not grow with
// the volume.
constexpr std::uint64_t bitmapChunkBytes = 1048576;
} // namespace

NTFSVolume::FileInfo NTFSVolume::info(std::uint64_t record) { return info(readRecord(record)); }

// Consumes parsed. A free record, or one that only extends another record, is refused with
// notFound, since neither stands for a file of its own.
NTFSVolume::FileInfo NTFSVolume::info(MFTRecord&& parsed)
{
    const std::uint64_t record = parsed.number;
    if (!parsed.inUse() || parsed.baseRecord != 0)
        throw device::NTFSError::notFound("MFT-Eintrag " + std::to_string(record));
    // Number and directory flag are taken out before parsed is moved into allAttributes; after the
    // move it must not be read.
    const bool isDirectory = parsed.isDirectory();
    std::vector<Attribute> attributes = allAttributes(std::move(parsed));

    FileInfo result;
    result.number = record;
    result.isDirectory = isDirectory;
    // The current time stands in for all four stamps and stays when no resident
    // $STANDARD_INFORMATION of sufficient length is found below.
    result.created = result.modified = result.changed = result.accessed = m_clock.now();

    auto standard = std::find_if(attributes.begin(), attributes.end(),
                                 [](const Attribute& a) { return a.type == AttrType::standardInformation; });
    if (standard != attributes.end() && standard->isResident()
        && standard->residentValue->size() >= StandardInformation::minimumBytes) {
        const StandardInformation value = StandardInformation::decode(*standard->residentValue);
        result.created = dateFromNTFSTime(value.times.created);
        result.modified = dateFromNTFSTime(value.times.modified);
        result.changed = dateFromNTFSTime(value.times.changed);
        result.accessed = dateFromNTFSTime(value.times.accessed);
        result.windowsAttributes = value.attributes;
    }

    bool firstName = true;
    std::ptrdiff_t links = 0;
    for (const Attribute& attribute : attributes) {
        if (attribute.type != AttrType::fileName || !attribute.isResident())
            continue;
        device::ByteView value(*attribute.residentValue);
        // A file may have names in several directories; the first resident $FILE_NAME alone
        // decides the parent reported here.
        if (firstName)
            result.parent = FileReference::unpack(value.u64(FileNameValue::parentAt)).record;
        firstName = false;
        // A DOS name is the short spelling of another name and no link of its own: three
        // $FILE_NAME attributes, one of them DOS, give a count of 2.
        if (value.u8(FileNameValue::nameSpaceAt) != FileNameValue::dos)
            ++links;
    }
    // Reports one link even when no countable name was found.
    result.linkCount = std::max<std::ptrdiff_t>(links, 1);

    if (result.isDirectory)
        return result;
    const Attribute* data = nullptr;
    // Only the unnamed stream is the file's content. When it is split over several attributes, the
    // piece with the lowest startVCN is taken, because NTFS keeps the stream's sizes in the first
    // one.
    for (const Attribute& attribute : attributes)
        if (attribute.type == AttrType::data && attribute.name.empty() && (!data || attribute.startVCN < data->startVCN))
            data = &attribute;
    if (data) {
        result.size = data->dataSize;
        result.allocated = data->isResident() ? 0 : data->allocatedSize;
        // Holes take no space: a sparse or compressed stream takes its clusters on disk.
        if (!data->isResident() && (data->flags & (attributeSparse | attributeCompressed)))
            result.allocated = allocatedClusterCount(data->runs) * std::uint64_t(m_clusterSize);
    }
    return result;
}

std::string NTFSVolume::volumeName()
{
    return VolumeLabel(*this).name();
}

void NTFSVolume::setVolumeName(std::string_view name)
{
    VolumeLabel(*this).setName(name);
}

VolumeInformation NTFSVolume::volumeVersion()
{
    return VolumeLabel(*this).information();
}

// Counts the used bits of $Bitmap chunk by chunk and takes them from the cluster total. With 1001
// clusters 126 bytes are needed, the last one holding a single bit that counts.
std::uint64_t NTFSVolume::freeBytes()
{
    AttrStream bitmap = dataStream(SystemRecord::bitmap);
    const std::uint64_t clusters = totalClusters();
    // Bytes past the cluster range never count, so never read them.
    const std::uint64_t neededBytes = std::min(bitmap.dataSize, (clusters + 7) / 8);
    std::uint64_t used = 0;
    for (std::uint64_t offset = 0; offset < neededBytes;) {
        device::Bytes chunk = read(bitmap, offset, std::int64_t(std::min(bitmapChunkBytes, neededBytes - offset)));
        // An empty chunk would leave offset where it is and the loop would never end.
        if (chunk.empty())
            break;
        // The second argument is the number of clusters from the chunk's first bit to the end of
        // the volume. It cannot underflow, as offset stays below neededBytes: with 1001 clusters
        // the highest offset is 125, which leaves 1.
        used += countSetBits(chunk, clusters - 8 * offset);
        offset += chunk.size();
    }
    // The inner min keeps the unsigned subtraction from wrapping should used exceed the cluster
    // count.
    return (clusters - std::min(clusters, used)) * std::uint64_t(m_clusterSize);
}

} // namespace brelvaro::ntfs
