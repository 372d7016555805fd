#pragma once
// The $VOLUME_INFORMATION value of $Volume: the NTFS version the volume was
// made with and the volume flags, among them the dirty bit. The first eight
// bytes are reserved; encodeInto() leaves them as they are.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "device/Bytes.h"

struct MFTRecord;

struct VolumeInformation {
    // Field offsets.
    static constexpr std::size_t majorVersionAt = 8;
    static constexpr std::size_t minorVersionAt = 9;
    static constexpr std::size_t flagsAt = 10;
    static constexpr std::size_t bytes = 12;
    // In flags: Windows checks the volume at its next start.
    static constexpr std::uint16_t dirty = 0x0001;

    std::uint8_t majorVersion = 3;
    std::uint8_t minorVersion = 1;
    std::uint16_t flags = 0;

    bool isDirty() const { return flags & dirty; }

    // Throws corrupt when value is shorter than bytes.
    static VolumeInformation decode(std::span<const std::uint8_t> value);
    // The value $Volume's record holds, when it holds a resident one of at
    // least bytes; none otherwise.
    static std::optional<VolumeInformation> fromRecord(const MFTRecord& volume);
    // bytes long, the reserved part zero.
    Bytes encode() const;
    // REQUIRES: value holds at least bytes.
    void encodeInto(std::span<std::uint8_t> value) const;

    bool operator==(const VolumeInformation&) const = default;
};
