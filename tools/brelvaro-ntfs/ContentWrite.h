#pragma once
// Replaces the unnamed data stream of a file with everything a host input
// yields, in chunks of copyChunkBytes through NTFSVolume::write.
//
// The file is emptied first and then grows chunk by chunk, each write on the
// device before the next: a failure part-way (host read error, full volume)
// leaves a file that holds exactly a beginning of the new content, never old
// bytes behind new ones under the old length. Emptying first also gives the
// old clusters back before the new content needs them. The first chunk is
// read before anything changes, so an input that fails at once leaves the
// file as it was. At the end the clusters that the writes' growth steps
// allocated beyond the data are given back.
#include <cstdint>

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

class HostInput;

// Returns the new size.
std::uint64_t replaceContent(ntfs::NTFSVolume& volume, std::uint64_t file, HostInput& input);

} // namespace brelvaro::ntfscli
