/*
 * Counts a label in UTF-16 units after NFC normalisation, so an accent typed as a separate
 * character need not lengthen it, and words the German warning only when that count exceeds the
 * limit.
 */
#include "tools/common/LabelNote.h"

#include "extension/device/Unicode.h"

namespace brelvaro::toolsupport {

std::optional<std::string> labelCutWarning(const std::string& given, const std::string& kept, std::size_t limit)
{
    if (device::utf16FromUTF8(device::toNFC(given)).size() <= limit)
        return std::nullopt;
    return "Warnung: Die Bezeichnung ist länger als die " + std::to_string(limit)
        + " Zeichen, die das Dateisystem erlaubt; gespeichert wird \u201E" + kept + "\u201C";
}

} // namespace brelvaro::toolsupport
