/*
 * Pulls blocks from a host input and writes them to one file record at rising offsets until a read
 * yields zero bytes.
 */
#include "tools/brelvaro-ntfs/ContentWrite.h"

#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/HostInput.h"
#include "tools/brelvaro-ntfs/StreamCopy.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"

namespace brelvaro::ntfscli {

std::uint64_t replaceContent(ntfs::NTFSVolume& volume, std::uint64_t file, HostInput& input)
{
    device::Bytes chunk(static_cast<std::size_t>(copyChunkBytes));
    std::size_t got = input.read(chunk);
    volume.setSize(file, 0, false);
    std::uint64_t offset = 0;
    while (got > 0) {
        // Only the first got bytes are fresh; after a short read the rest of the buffer still
        // holds older data.
        volume.write(file, offset, std::span<const std::uint8_t>(chunk.data(), got));
        offset += got;
        progress::addBytes(got);
        got = input.read(chunk);
    }
    volume.trimAllocation(file);
    progress::fileDone();
    return offset;
}

} // namespace brelvaro::ntfscli
