/*
 * Reduces a label to what each FAT type can store: FAT32 labels are upper-cased and filtered byte
 * by byte, exFAT labels go through the shared UTF-16 cleaner.
 */
#include "extension/format/FATFormatter.h"

#include "extension/device/Unicode.h"
#include "extension/format/LabelText.h"

namespace brelvaro::format {

namespace {
constexpr std::size_t fatLabelBytes = 11;
constexpr std::size_t exFATLabelUnits = 11;

bool isKept(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-';
}
} // namespace

std::string FATFormatter::cleanFATLabel(std::string_view label)
{
    // Full upper-casing first, so that ß still counts as SS.
    std::string kept;
    for (char c : device::uppercased(label)) {
        // The limit applies before trimming: two spaces followed by ABCDEFGHIJK end as ABCDEFGHI.
        if (isKept(c) && kept.size() < fatLabelBytes)
            kept.push_back(c);
    }
    std::size_t first = kept.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "NO NAME";
    std::size_t last = kept.find_last_not_of(" \t");
    return kept.substr(first, last - first + 1);
}

std::string FATFormatter::cleanExFATLabel(std::string_view label)
{
    return cleanUTF16Label(label, exFATLabelUnits);
}

} // namespace brelvaro::format
