// cat: the unnamed or a named data stream of a file, to standard output.
#include <ostream>

#include "extension/device/NTFSError.h"
#include "extension/ntfs/NTFSVolume.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/StreamCopy.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"
#include "tools/brelvaro-ntfs/VolumePath.h"

namespace brelvaro::ntfscli {

// An unknown path or stream name throws before anything reaches out, so a failed lookup prints no
// partial content.
int catCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out)
{
    VolumePath path = resolveVolumePath(volume, arguments.operands[1]);
    ntfs::AttrStream stream;
    // Presence alone decides here: an optional that holds an empty string still takes the named
    // branch.
    if (arguments.streamName) {
        std::optional<ntfs::AttrStream> named
            = volume.stream(volume.allAttributes(volume.readRecord(path.record)), ntfs::AttrType::data, *arguments.streamName);
        if (!named)
            throw device::NTFSError::notFound("Datenstrom \u201E" + *arguments.streamName + "\u201C von " + path.display);
        stream = std::move(*named);
    } else {
        // Without a stream name the record number is enough to find the unnamed data stream.
        stream = volume.dataStream(path.record);
    }
    // The total is announced before the first byte is copied.
    progress::expectBytes(stream.dataSize);
    copyStream(volume, stream, out, "Standardausgabe");
    return 0;
}

} // namespace brelvaro::ntfscli
