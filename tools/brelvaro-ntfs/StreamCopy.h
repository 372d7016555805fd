#pragma once
// Copies an attribute stream to a host output in bounded chunks, so that a
// file of any size needs only one chunk of memory.
#include <cstdint>
#include <iosfwd>
#include <string>

namespace brelvaro::ntfs {
struct AttrStream;
}
namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

constexpr std::int64_t copyChunkBytes = 1048576;

// target names the output in the io error thrown when writing fails.
void copyStream(ntfs::NTFSVolume& volume, const ntfs::AttrStream& stream, std::ostream& out, const std::string& target);

} // namespace brelvaro::ntfscli
