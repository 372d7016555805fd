#include "extension/format/LabelText.h"

#include "extension/device/Unicode.h"

namespace brelvaro::format {

namespace {
bool isRefused(char16_t unit)
{
    if (unit < 0x20)
        return true;
    switch (unit) {
    case u'"': case u'*': case u'/': case u':': case u'<':
    case u'>': case u'?': case u'\\': case u'|':
        return true;
    default:
        return false;
    }
}
} // namespace

std::string cleanUTF16Label(std::string_view label, std::size_t maxUnits)
{
    std::u16string kept;
    for (char16_t unit : device::toNFC(device::utf16FromUTF8(label))) {
        if (!isRefused(unit))
            kept.push_back(unit);
    }
    if (kept.size() > maxUnits)
        kept.resize(maxUnits);
    // The conversion replaces a lone surrogate (a pair cut in half) by U+FFFD.
    return device::utf8FromUTF16(kept);
}

} // namespace brelvaro::format
