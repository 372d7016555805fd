// cat: the unnamed or a named data stream of a file, to standard output.
#include <ostream>

#include "Arguments.h"
#include "Commands.h"
#include "StreamCopy.h"
#include "TransferProgress.h"
#include "VolumePath.h"
#include "device/NTFSError.h"
#include "ntfs/NTFSVolume.h"

namespace brelvaro::ntfscli {

int catCommand(ntfs::NTFSVolume& volume, const Arguments& arguments, std::ostream& out)
{
    VolumePath path = resolveVolumePath(volume, arguments.operands[1]);
    ntfs::AttrStream stream;
    if (arguments.streamName) {
        std::optional<ntfs::AttrStream> named
            = volume.stream(volume.allAttributes(volume.readRecord(path.record)), ntfs::AttrType::data, *arguments.streamName);
        if (!named)
            throw device::NTFSError::notFound("Datenstrom \u201E" + *arguments.streamName + "\u201C von " + path.display);
        stream = std::move(*named);
    } else {
        stream = volume.dataStream(path.record);
    }
    progress::expectBytes(stream.dataSize);
    copyStream(volume, stream, out, "Standardausgabe");
    return 0;
}

} // namespace brelvaro::ntfscli
