#pragma once
// Replacing a rename's target takes two steps, removing the target and
// renaming the source, and a rename refused after the first would lose the
// target. checkRename refuses, before the target is touched, every rename
// that the engine would refuse for its name, its records or room in the
// source's record; making that room is the only change it may write.
#include <cstdint>
#include <string_view>

#include "ntfs/DirEntry.h"
#include "ntfs/NTFSVolume.h"

// Throws the engine's error for the refusal, or FSPOSIXError EISDIR/ENOTDIR
// when a file would replace a directory or the other way round.
void checkRename(NTFSVolume& volume, std::uint64_t from, const DirEntry& source, std::uint64_t to,
                 std::string_view newName, const DirEntry& target);
