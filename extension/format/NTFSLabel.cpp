/*
 * Cleans NTFS labels with the cleaner exFAT also uses, allowing 32 UTF-16 units.
 */
#include "extension/format/NTFSFormatter.h"

#include "extension/format/LabelText.h"

namespace brelvaro::format {

namespace {
constexpr std::size_t ntfsLabelUnits = 32;
}

std::string NTFSFormatter::cleanLabel(std::string_view label)
{
    return cleanUTF16Label(label, ntfsLabelUnits);
}

} // namespace brelvaro::format
