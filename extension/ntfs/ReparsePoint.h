#pragma once
// The value of a $REPARSE_POINT attribute: a tag and the data of that tag.
// Symbolic links and junctions (mount points) carry two paths, the
// substitute name that Windows follows and the print name it shows; a
// symbolic link also says whether its path is relative. Data of any other
// tag is kept as it is, unread.
#include <cstdint>
#include <span>
#include <string>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

struct ReparsePoint {
    static constexpr std::uint32_t symbolicLinkTag = 0xA000000C;
    static constexpr std::uint32_t mountPointTag = 0xA0000003;
    // The path of a symbolic link counts from the directory that holds it.
    static constexpr std::uint32_t relativeFlag = 0x1;
    // What $AttrDef allows a reparse point to hold, header included.
    static constexpr std::size_t maxValueBytes = 16384 + 8;

    std::uint32_t tag = 0;
    std::u16string substituteName;
    std::u16string printName;
    std::uint32_t flags = 0; // symbolic links only
    device::Bytes otherData; // the data of other tags, after the 8-byte header

    bool isLink() const { return tag == symbolicLinkTag || tag == mountPointTag; }
    bool isRelative() const { return tag == symbolicLinkTag && (flags & relativeFlag); }

    // Throws corrupt when a length or offset leads outside the value.
    static ReparsePoint parse(std::span<const std::uint8_t> value);
    device::Bytes encode() const;
};

// Reparse point value offsets; the path offsets count from the path buffer.
namespace ReparseField {
constexpr std::size_t tag = 0;
constexpr std::size_t dataLength = 4;
constexpr std::size_t header = 8;
constexpr std::size_t substituteOffset = 8;
constexpr std::size_t substituteLength = 10;
constexpr std::size_t printOffset = 12;
constexpr std::size_t printLength = 14;
constexpr std::size_t linkFlags = 16;
constexpr std::size_t mountPointPaths = 16;
constexpr std::size_t symbolicLinkPaths = 20;
} // namespace ReparseField

} // namespace brelvaro::ntfs
