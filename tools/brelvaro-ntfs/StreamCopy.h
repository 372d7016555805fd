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

constexpr std::int64_t copyChunkBytes = 1048576;

// target names the output in the io error thrown when writing fails.
void copyStream(brelvaro::ntfs::NTFSVolume& volume, const brelvaro::ntfs::AttrStream& stream, std::ostream& out, const std::string& target);
