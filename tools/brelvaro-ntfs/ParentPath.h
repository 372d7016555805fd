#pragma once
// A path whose last component a write command creates, removes or renames:
// the directory that holds it, resolved on the volume, and the last name as
// typed. Also finds the entry such a name stands for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ntfs/DirEntry.h"
#include "ntfs/NTFSVolume.h"

struct ParentPath {
    std::uint64_t directory = NTFSVolume::rootRecord;
    std::string name;    // as typed; empty when the path is the root itself
    std::string display; // "/" or "/a/b", the components as typed

    bool isRoot() const { return name.empty(); }
};

// Throws NTFSError::notFound when the directory is missing or is a file.
ParentPath resolveParentPath(NTFSVolume& volume, std::string_view path);

// The entry the last name stands for, with the name as the directory stores
// it: the identical name first, else one that differs in case only (names of
// the POSIX namespace may differ in case alone). Needs the up-case table.
std::optional<DirEntry> findEntry(NTFSVolume& volume, const ParentPath& path);
