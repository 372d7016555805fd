#pragma once
// rm -r: removes a directory with everything below it, depth-first, each
// name through the engine's remove. Works with a stack of its own rather than
// recursion, and remembers every directory it entered, so that neither a
// deep tree nor a damaged volume whose directories form a cycle can run it
// away. A failure ends the removal; what is gone stays gone.
#include <cstdint>
#include <string>

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace brelvaro::ntfscli {

// Removes the directory `record`, stored as `name` in `parent`, and its tree.
void removeTree(ntfs::NTFSVolume& volume, std::uint64_t parent, const std::string& name, std::uint64_t record);

} // namespace brelvaro::ntfscli
