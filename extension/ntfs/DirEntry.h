#pragma once
// One directory entry as listed and looked up, decoded from an index entry
// whose key is a copy of the file's $FILE_NAME value.
#include <cstdint>
#include <string>

#include "extension/device/Bytes.h"
#include "extension/device/Clock.h"

namespace brelvaro::ntfs {

struct DirEntry {
    std::string name;
    std::uint64_t recordNumber = 0; // low 48 bits of the reference
    bool isDirectory = false;
    std::uint64_t size = 0;
    device::Date modified;
    std::uint8_t nameSpace = 0;     // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    std::uint64_t reference = 0;    // with the sequence number in the high 16 bits
    device::Bytes key;
};

// REQUIRES: key holds at least the 66-byte fixed part.
DirEntry dirEntryFromKey(std::uint64_t reference, const device::Bytes& key);
// Whether a listing shows the entry to users: every name but the root's own
// "." and the system files' (a name starting with "$" in records 0 to 23).
// DOS names are left out by the walk of the index itself (DirectoryWalk,
// and so NTFSVolume::list()) unless asked for.
bool isListed(const DirEntry& entry);
// Whether the entry's key names a symbolic link or a junction (VolumeSymlinks.cpp).
bool isLinkEntry(const DirEntry& entry);
// Gives a $FILE_NAME value the reparse-point bit and tag that Windows repeats there.
void markReparsePoint(device::Bytes& fileName, std::uint32_t tag);

} // namespace brelvaro::ntfs
