/*
 * Builds the German text pieces of the check's findings, the larger ones from the smaller.
 */
#include "extension/check/FindingText.h"

#include <cstdio>

namespace brelvaro::check {

std::string recordText(std::uint64_t number)
{
    return "MFT-Eintrag " + std::to_string(number);
}

std::string typeText(std::uint32_t type)
{
    // Room for the eight hex digits of a full 32-bit value and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%x", type);
    return text;
}

std::string attributeText(std::uint64_t record, std::uint32_t type, std::string_view name)
{
    std::string text = recordText(record) + ", Attribut " + typeText(type);
    if (!name.empty())
        text += " \u201E" + std::string(name) + "\u201C";
    return text;
}

std::string decimalText(unsigned __int128 value)
{
    std::string digits;
    // The body runs once even for 0, giving "0" instead of nothing.
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value);
    return digits;
}

} // namespace brelvaro::check
