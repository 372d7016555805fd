#pragma once
// The $STANDARD_INFORMATION value: a file's four time stamps and its Windows
// attribute bits. Volumes of NTFS 3 store 72 bytes, with owner, security and
// quota fields after the first 48; this value keeps only what the engine
// uses, and encodeInto() leaves the rest of an existing value as it is.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extension/device/Bytes.h"
#include "extension/ntfs/FileTimes.h"

namespace brelvaro::ntfs {

struct StandardInformation {
    // Field offsets.
    static constexpr std::size_t timesAt = 0;
    static constexpr std::size_t attributesAt = 32;
    // A value shorter than this holds no attribute bits and is not used.
    static constexpr std::size_t minimumBytes = 36;
    // New records get the times, the attributes and twelve zero bytes.
    static constexpr std::size_t newValueBytes = 48;
    // In attributes (bits $FILE_NAME repeats): not yet backed up.
    static constexpr std::uint32_t archiveAttribute = 0x20;

    FileTimes times;
    std::uint32_t attributes = 0;

    // Throws corrupt when value is shorter than minimumBytes.
    static StandardInformation decode(std::span<const std::uint8_t> value);
    // newValueBytes long.
    device::Bytes encode() const;
    // REQUIRES: value holds at least minimumBytes.
    void encodeInto(std::span<std::uint8_t> value) const;

    bool operator==(const StandardInformation&) const = default;
};

} // namespace brelvaro::ntfs
