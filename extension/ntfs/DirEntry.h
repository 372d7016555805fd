#pragma once
// One directory entry as listed and looked up, decoded from an index entry
// whose key is a copy of the file's $FILE_NAME value.
#include <cstdint>
#include <string>

#include "device/Bytes.h"
#include "device/Clock.h"

struct DirEntry {
    std::string name;
    std::uint64_t recordNumber = 0; // low 48 bits of the reference
    bool isDirectory = false;
    std::uint64_t size = 0;
    Date modified;
    std::uint8_t nameSpace = 0;     // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
    std::uint64_t reference = 0;    // with the sequence number in the high 16 bits
    Bytes key;
};

// $FILE_NAME value field offsets (also the index key layout).
namespace FileNameField {
constexpr std::size_t parent = 0;
constexpr std::size_t created = 8;
constexpr std::size_t modified = 16;
constexpr std::size_t changed = 24;
constexpr std::size_t accessed = 32;
constexpr std::size_t allocatedSize = 40;
constexpr std::size_t dataSize = 48;
constexpr std::size_t attributes = 56;
constexpr std::size_t reparse = 60;
constexpr std::size_t nameLength = 64;
constexpr std::size_t nameSpace = 65;
constexpr std::size_t name = 66;
} // namespace FileNameField

constexpr std::uint32_t fileAttributeDirectory = 0x10000000;
constexpr std::uint32_t fileAttributeReparsePoint = 0x400;
constexpr std::uint8_t nameSpacePOSIX = 0;
constexpr std::uint8_t nameSpaceWin32 = 1;
constexpr std::uint8_t nameSpaceDOS = 2;
constexpr std::uint8_t nameSpaceWin32AndDOS = 3;

// REQUIRES: key holds at least the 66-byte fixed part.
DirEntry dirEntryFromKey(std::uint64_t reference, const Bytes& key);
// Whether the entry's key names a symbolic link or a junction (VolumeSymlinks.cpp).
bool isLinkEntry(const DirEntry& entry);
// Gives a $FILE_NAME value the reparse-point bit and tag that Windows repeats there.
void markReparsePoint(Bytes& fileName, std::uint32_t tag);
