#include "ContentWrite.h"

#include "HostInput.h"
#include "StreamCopy.h"
#include "TransferProgress.h"
#include "ntfs/NTFSVolume.h"

namespace brelvaro::ntfscli {

std::uint64_t replaceContent(ntfs::NTFSVolume& volume, std::uint64_t file, HostInput& input)
{
    device::Bytes chunk(static_cast<std::size_t>(copyChunkBytes));
    std::size_t got = input.read(chunk);
    volume.setSize(file, 0, false);
    std::uint64_t offset = 0;
    while (got > 0) {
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
