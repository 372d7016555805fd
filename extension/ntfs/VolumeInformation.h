#pragma once
// The $VOLUME_INFORMATION value of $Volume: the NTFS version the volume was
// made with and the volume flags, among them the dirty bit, which belongs to
// Windows. The first eight bytes are reserved: Windows, chkdsk and ntfs-3g
// write zeros there and read nothing from them, so our driver keeps its own
// mark there (driverTag while it has the volume open for writing), where no
// peer looks and no flag of theirs changes meaning. Any other value there is
// not ours and is left alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

struct MFTRecord;

struct VolumeInformation {
    // Field offsets.
    static constexpr std::size_t reservedAt = 0;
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

    // The driver's mark lives apart from the value, which leaves the
    // reserved bytes as they are. "BrelvaFS", as a little-endian number.
    static constexpr std::uint64_t driverTag = 0x534661766C657242ull;
    enum class DriverMark { absent, present, foreign };
    // REQUIRES (both): value holds at least bytes.
    static DriverMark driverMark(std::span<const std::uint8_t> value);
    // Leaves foreign reserved bytes alone.
    static void setDriverMark(std::span<std::uint8_t> value, bool present);

    // Throws corrupt when value is shorter than bytes.
    static VolumeInformation decode(std::span<const std::uint8_t> value);
    // The value $Volume's record holds, when it holds a resident one of at
    // least bytes; none otherwise.
    static std::optional<VolumeInformation> fromRecord(const MFTRecord& volume);
    // bytes long, the reserved part zero.
    device::Bytes encode() const;
    // REQUIRES: value holds at least bytes.
    void encodeInto(std::span<std::uint8_t> value) const;

    bool operator==(const VolumeInformation&) const = default;
};

} // namespace brelvaro::ntfs
