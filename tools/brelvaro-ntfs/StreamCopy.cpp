/*
 * Copies a stream by alternating bounded volume reads with writes to the output, counting progress
 * only after a chunk is written. A failed write or final flush becomes an io error naming the
 * target.
 */
#include "tools/brelvaro-ntfs/StreamCopy.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"

namespace brelvaro::ntfscli {

void copyStream(ntfs::NTFSVolume& volume, const ntfs::AttrStream& stream, std::ostream& out, const std::string& target)
{
    for (std::uint64_t offset = 0; offset < stream.dataSize;) {
        device::Bytes chunk = volume.read(stream, offset, copyChunkBytes);
        // offset advances by what was read, so a short chunk just leads to another read; an empty
        // one would never advance it.
        if (chunk.empty())
            break;
        // Stream writes need not set errno, so a stale value must not be reported as the cause.
        errno = 0;
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
        if (!out)
            throw device::NTFSError::io(target + ": " + (errno ? device::systemMessage(errno) : "Schreiben fehlgeschlagen"));
        offset += chunk.size();
        progress::addBytes(chunk.size());
    }
    // Buffered bytes may reach the host only here, so a full disk can first show at the flush.
    errno = 0;
    out.flush();
    if (!out)
        throw device::NTFSError::io(target + ": " + (errno ? device::systemMessage(errno) : "Schreiben fehlgeschlagen"));
}

} // namespace brelvaro::ntfscli
