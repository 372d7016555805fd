/*
 * Translates names one UTF-16 unit at a time, in both directions, with a fixed offset for control
 * characters and the position in a table for the rest. Both directions share the table, so its
 * order is part of what is stored on disk.
 */
#include "extension/fskit/XattrNames.h"

#include "extension/device/Unicode.h"

namespace brelvaro::fskit {

namespace {
constexpr char16_t firstMapped = 0xF001;
constexpr char16_t lastControl = 0x1F;
// In this order from U+F020 on.
constexpr std::u16string_view forbidden = u"\"*:<>?\\|";

// U+0001 becomes U+F001; a colon, at index 2 of the table, becomes U+F022.
char16_t mappedUnit(char16_t unit)
{
    if (unit >= 0x01 && unit <= lastControl)
        return char16_t(0xF000 + unit);
    std::size_t at = forbidden.find(unit);
    return at == std::u16string_view::npos ? unit : char16_t(0xF020 + at);
}

bool isMappingUnit(char16_t unit) { return unit >= firstMapped && unit < 0xF020 + forbidden.size(); }
} // namespace

std::optional<std::string> streamNameForXattr(std::string_view name)
{
    std::u16string units = device::utf16FromUTF8(name);
    for (char16_t& unit : units) {
        // A unit already in the mapped range would be listed as a different character, so the
        // whole name is refused.
        if (unit == 0 || unit == u'/' || isMappingUnit(unit))
            return std::nullopt;
        unit = mappedUnit(unit);
    }
    return device::utf8FromUTF16(units);
}

std::string xattrNameForStream(std::string_view name)
{
    std::u16string units = device::utf16FromUTF8(name);
    bool changed = false;
    for (char16_t& unit : units) {
        if (!isMappingUnit(unit))
            continue;
        // Reverses mappedUnit: U+F01F gives U+001F, U+F022 gives the colon.
        unit = unit < 0xF020 ? char16_t(unit - 0xF000) : forbidden[unit - 0xF020];
        changed = true;
    }
    return changed ? device::utf8FromUTF16(units) : std::string(name);
}

} // namespace brelvaro::fskit
