#pragma once
// A path given on the command line, resolved on the volume: its record, the
// name it is stored under and a normalised form for messages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extension/ntfs/VolumePathComponents.h"

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

struct VolumePath {
    std::uint64_t record = 0;
    std::string name;     // as stored in the parent directory; empty for the root
    std::string display;  // "/" or "/a/b", the components as the user typed them
};


// Throws NTFSError::notFound with the path when a component does not exist.
VolumePath resolveVolumePath(ntfs::NTFSVolume& volume, std::string_view path);

} // namespace brelvaro::ntfscli
