#pragma once
// Windows keeps directories and files of its own below $Extend ($RmMetadata
// with $Txf, $Repair and more), where mkntfs makes none and the engine lets
// nobody create any. Tests plant them behind the engine's back: made in the
// root, then moved below parent by editing the record and both indexes.
// Reopen the volume afterwards: it lists $Extend once.
#include <cstdint>
#include <string>

#include "extension/ntfs/NTFSVolume.h"

std::uint64_t plantEntry(brelvaro::ntfs::NTFSVolume& volume, std::uint64_t parent, const std::string& name, bool isDirectory);
