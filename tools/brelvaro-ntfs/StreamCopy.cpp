#include "StreamCopy.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "TransferProgress.h"
#include "device/NTFSError.h"
#include "ntfs/NTFSVolume.h"
#include "device/SystemMessage.h"

void copyStream(brelvaro::ntfs::NTFSVolume& volume, const brelvaro::ntfs::AttrStream& stream, std::ostream& out, const std::string& target)
{
    for (std::uint64_t offset = 0; offset < stream.dataSize;) {
        brelvaro::device::Bytes chunk = volume.read(stream, offset, copyChunkBytes);
        if (chunk.empty())
            break;
        errno = 0;
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
        if (!out)
            throw brelvaro::device::NTFSError::io(target + ": " + (errno ? brelvaro::device::systemMessage(errno) : "Schreiben fehlgeschlagen"));
        offset += chunk.size();
        progress::addBytes(chunk.size());
    }
    errno = 0;
    out.flush();
    if (!out)
        throw brelvaro::device::NTFSError::io(target + ": " + (errno ? brelvaro::device::systemMessage(errno) : "Schreiben fehlgeschlagen"));
}
