#pragma once
// The four time stamps NTFS keeps for a file, in NTFS time, in the order
// both $STANDARD_INFORMATION and $FILE_NAME store them: created, modified,
// record changed, accessed. A value; the structures holding it say where.
#include <cstddef>
#include <cstdint>
#include <span>

namespace brelvaro::ntfs {

struct FileTimes {
    // Field offsets from the first of the four.
    static constexpr std::size_t createdAt = 0;
    static constexpr std::size_t modifiedAt = 8;
    static constexpr std::size_t changedAt = 16;
    static constexpr std::size_t accessedAt = 24;
    static constexpr std::size_t bytes = 32;

    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::uint64_t changed = 0;
    std::uint64_t accessed = 0;

    // All four at one time, as a new file or a new volume gets them.
    static FileTimes allAt(std::uint64_t time) { return {time, time, time, time}; }
    // Throws corrupt unless the four lie inside value from at.
    static FileTimes decode(std::span<const std::uint8_t> value, std::size_t at);
    // REQUIRES: value holds the four from at.
    void encodeInto(std::span<std::uint8_t> value, std::size_t at) const;

    bool operator==(const FileTimes&) const = default;
};

} // namespace brelvaro::ntfs
