/*
 * Compares two names unit by unit after mapping each through the up-case table, and returns -1, 0
 * or 1. The public overloads differ only in how the first name is stored; both forms run through
 * the same two templates, so they cannot drift apart in order.
 */
#include "extension/ntfs/Collation.h"

#include <algorithm>

namespace brelvaro::ntfs {

namespace {
// A unit beyond the end of a short table stands for itself.
char16_t mapped(const UpcaseTable& upcase, char16_t unit)
{
    return unit < upcase.size() ? char16_t(upcase[unit]) : unit;
}

// Code units of a name held as UTF-16LE bytes.
struct LittleEndianUnits {
    // Units are put together from single bytes, so the data needs no alignment; an odd last byte
    // is ignored.
    std::span<const std::uint8_t> bytes;
    std::size_t size() const { return bytes.size() / 2; }
    char16_t operator[](std::size_t i) const { return char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8); }
};

template <typename Units>
int matching(const UpcaseTable& upcase, const Units& a, std::u16string_view b)
{
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Equal units map equally: most of a compared name is a shared prefix.
        if (a[i] == b[i])
            continue;
        char16_t x = mapped(upcase, a[i]), y = mapped(upcase, b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

// Unmapped units count only once the mapped names tie. If the table maps e to E, "Re" and "RE"
// match as 0, but order as 1, since 0x65 is above 0x45.
template <typename Units>
int ordering(const UpcaseTable& upcase, const Units& a, std::u16string_view b)
{
    if (int order = matching(upcase, a, b))
        return order;
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
} // namespace

int compareNamesMatching(const UpcaseTable& upcase, std::u16string_view a, std::u16string_view b)
{
    return matching(upcase, a, b);
}

int compareNamesOrdering(const UpcaseTable& upcase, std::u16string_view a, std::u16string_view b)
{
    return ordering(upcase, a, b);
}

int compareNamesMatching(const UpcaseTable& upcase, std::span<const std::uint8_t> a, std::u16string_view b)
{
    return matching(upcase, LittleEndianUnits{a}, b);
}

int compareNamesOrdering(const UpcaseTable& upcase, std::span<const std::uint8_t> a, std::u16string_view b)
{
    return ordering(upcase, LittleEndianUnits{a}, b);
}

} // namespace brelvaro::ntfs
