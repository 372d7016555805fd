#pragma once
// A path whose last component a write command creates, removes or renames:
// the directory that holds it, resolved on the volume, and the last name as
// typed. Also finds the entry such a name stands for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/NTFSVolume.h"

namespace brelvaro::ntfscli {

struct ParentPath {
    std::uint64_t directory = ntfs::NTFSVolume::rootRecord;
    std::string name;    // as typed; empty when the path is the root itself
    std::string display; // "/" or "/a/b", the components as typed

    bool isRoot() const { return name.empty(); }
};

// Descends through the directory indexes, so that a batch of many lines
// below a large directory does not list it once per line. Names match as in
// NTFSVolume::lookup. Throws NTFSError::notFound when a directory on the way
// is missing or is a file. Needs the up-case table.
ParentPath resolveParentPath(ntfs::NTFSVolume& volume, std::string_view path);

// The entry `name` stands for in `directory`, with the name as the directory
// stores it: the identical name first, else one that differs in case only
// (names of the POSIX namespace may differ in case alone).
std::optional<ntfs::DirEntry> findEntry(ntfs::NTFSVolume& volume, std::uint64_t directory, std::string_view name);

} // namespace brelvaro::ntfscli
