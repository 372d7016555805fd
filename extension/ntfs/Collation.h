#pragma once
// The $I30 name order: code units mapped through the volume's up-case table,
// a proper prefix first; the ordering comparison breaks ties of equal mapped
// names by the unmapped units, the matching comparison does not.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brelvaro::ntfs {

using UpcaseTable = std::vector<std::uint16_t>;

// Negative, zero or positive like strcmp. Zero only for identical names.
int compareNamesOrdering(const UpcaseTable& upcase, std::u16string_view a, std::u16string_view b);
// Zero when the names are equal regardless of case (equal mapped units and length).
int compareNamesMatching(const UpcaseTable& upcase, std::u16string_view a, std::u16string_view b);
// The same with the first name as UTF-16LE bytes in place (an index key's).
int compareNamesOrdering(const UpcaseTable& upcase, std::span<const std::uint8_t> a, std::u16string_view b);
int compareNamesMatching(const UpcaseTable& upcase, std::span<const std::uint8_t> a, std::u16string_view b);

} // namespace brelvaro::ntfs
