#include "ntfs/Collation.h"

#include <algorithm>

namespace {
char16_t mapped(const UpcaseTable& upcase, char16_t unit)
{
    return unit < upcase.size() ? char16_t(upcase[unit]) : unit;
}
} // namespace

int compareNamesMatching(const UpcaseTable& upcase, std::u16string_view a, std::u16string_view b)
{
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        char16_t x = mapped(upcase, a[i]), y = mapped(upcase, b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return 0;
}

int compareNamesOrdering(const UpcaseTable& upcase, std::u16string_view a, std::u16string_view b)
{
    if (int order = compareNamesMatching(upcase, a, b))
        return order;
    int raw = a.compare(b);
    return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}
