#pragma once
// The 16 bytes of a UUID, as volume and container identifiers carry them.
#include <array>
#include <cstdint>
#include <string>

namespace brelvaro::framework {

struct FSUUID {
    std::array<std::uint8_t, 16> bytes{};

    static FSUUID random();
    // Lower-case 8-4-4-4-12 form.
    std::string text() const;
    bool operator==(const FSUUID&) const = default;
};

struct FSVolumeIdentifier {
    FSUUID uuid;
    bool operator==(const FSVolumeIdentifier&) const = default;
};
struct FSContainerIdentifier {
    FSUUID uuid;
    bool operator==(const FSContainerIdentifier&) const = default;
};

} // namespace brelvaro::framework
