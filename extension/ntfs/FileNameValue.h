#pragma once
// The $FILE_NAME value: one name of a file in one directory, with copies of
// the file's times, sizes and attribute bits. The same bytes are the key of
// the name's entry in that directory's index, which is why the copies exist:
// a listing shows them without reading the file's record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "extension/device/Bytes.h"
#include "extension/ntfs/FileReference.h"
#include "extension/ntfs/FileTimes.h"

namespace brelvaro::ntfs {

struct FileNameValue {
    // Field offsets.
    static constexpr std::size_t parentAt = 0;
    static constexpr std::size_t timesAt = 8;
    static constexpr std::size_t createdAt = timesAt + FileTimes::createdAt;
    static constexpr std::size_t modifiedAt = timesAt + FileTimes::modifiedAt;
    static constexpr std::size_t changedAt = timesAt + FileTimes::changedAt;
    static constexpr std::size_t accessedAt = timesAt + FileTimes::accessedAt;
    static constexpr std::size_t allocatedSizeAt = 40;
    static constexpr std::size_t dataSizeAt = 48;
    static constexpr std::size_t attributesAt = 56;
    static constexpr std::size_t reparseAt = 60;
    static constexpr std::size_t nameLengthAt = 64;
    static constexpr std::size_t nameSpaceAt = 65;
    static constexpr std::size_t nameAt = 66;
    // Everything before the name.
    static constexpr std::size_t fixedBytes = nameAt;

    // In attributes.
    static constexpr std::uint32_t directoryAttribute = 0x10000000;
    static constexpr std::uint32_t reparsePointAttribute = 0x400;
    static constexpr std::uint32_t sparseFileAttribute = 0x200;
    // Namespaces: a name of the POSIX namespace may be any sequence of units;
    // Windows pairs a Win32 name that DOS cannot hold with a short DOS name.
    static constexpr std::uint8_t posix = 0;
    static constexpr std::uint8_t win32 = 1;
    static constexpr std::uint8_t dos = 2;
    static constexpr std::uint8_t win32AndDOS = 3;

    FileReference parent;
    FileTimes times;
    std::uint64_t allocatedSize = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t attributes = 0;
    std::uint32_t reparse = 0;
    std::uint8_t nameSpace = posix;
    std::u16string name;

    // Whether value holds the fixed part and the whole name it announces.
    static bool isWhole(std::span<const std::uint8_t> value);
    // Throws corrupt unless isWhole(value).
    static FileNameValue decode(std::span<const std::uint8_t> value);
    // fixedBytes and the name's units. REQUIRES: name has at most 255 units.
    device::Bytes encode() const;
    // Rewrites the fixed part of a stored value, its name left as it is.
    // REQUIRES: value holds at least fixedBytes, name has its stored length.
    void encodeFixedPartInto(std::span<std::uint8_t> value) const;

    bool operator==(const FileNameValue&) const = default;
};

} // namespace brelvaro::ntfs
