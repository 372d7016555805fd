/*
 * Generates the upper-case mapping for all 65536 UTF-16 units from a compact list of rules and
 * serializes it in two forms. generate() starts with every unit mapped to itself and lets the
 * rules replace single entries; the result is computed once and shared. One form writes out each
 * entry, the other replaces stretches of unchanged units with a marker and a length. Both read the
 * same table, so a changed rule reaches both.
 */
#include "extension/format/UpcaseTable.h"

#include "extension/device/ByteWriter.h"

namespace brelvaro::format {

namespace {
// Each rule maps count code points, stride apart from start, to themselves
// plus delta (modulo 65536). Applied in order over the identity mapping.
struct Rule {
    std::uint16_t start;
    std::uint16_t count;
    // A stride of 2 suits blocks where upper and lower case alternate, so that only the lower-case
    // units are touched.
    std::uint16_t stride;
    std::int32_t delta;
};

// For example, {0x0101, 24, 2, -1} maps 0x0101 to 0x0100, 0x0103 to 0x0102 and so on up to 0x012F
// to 0x012E. Units that no rule names keep mapping to themselves.
constexpr Rule rules[] = {
    {0x0061, 26, 1, -32},
    {0x00E0, 23, 1, -32},
    {0x00F8, 7, 1, -32},
    {0x00FF, 1, 1, 121},
    {0x0101, 24, 2, -1},
    {0x0133, 3, 2, -1},
    {0x013A, 8, 2, -1},
    {0x014B, 23, 2, -1},
    {0x017A, 3, 2, -1},
    {0x0180, 1, 1, 195},
    {0x0183, 2, 2, -1},
    {0x0188, 1, 1, -1},
    {0x018C, 1, 1, -1},
    {0x0192, 1, 1, -1},
    {0x0195, 1, 1, 97},
    {0x0199, 1, 1, -1},
    {0x019A, 1, 1, 163},
    {0x019E, 1, 1, 130},
    {0x01A1, 3, 2, -1},
    {0x01A8, 1, 1, -1},
    {0x01AD, 1, 1, -1},
    {0x01B0, 1, 1, -1},
    {0x01B4, 2, 2, -1},
    {0x01B9, 1, 1, -1},
    {0x01BD, 1, 1, -1},
    {0x01BF, 1, 1, 56},
    {0x01C6, 1, 1, -2},
    {0x01C9, 1, 1, -2},
    {0x01CC, 1, 1, -2},
    {0x01CE, 8, 2, -1},
    {0x01DD, 1, 1, -79},
    {0x01DF, 9, 2, -1},
    {0x01F3, 1, 1, -2},
    {0x01F5, 1, 1, -1},
    {0x01F9, 20, 2, -1},
    {0x0223, 9, 2, -1},
    {0x023C, 1, 1, -1},
    {0x0242, 1, 1, -1},
    {0x0247, 5, 2, -1},
    {0x0250, 1, 1, 10783},
    {0x0251, 1, 1, 10780},
    {0x0253, 1, 1, -210},
    {0x0254, 1, 1, -206},
    {0x0256, 2, 1, -205},
    {0x0259, 1, 1, -202},
    {0x025B, 1, 1, -203},
    {0x0260, 1, 1, -205},
    {0x0263, 1, 1, -207},
    {0x0268, 1, 1, -209},
    {0x0269, 1, 1, -211},
    {0x026B, 1, 1, 10743},
    {0x026F, 1, 1, -211},
    {0x0271, 1, 1, 10749},
    {0x0272, 1, 1, -213},
    {0x0275, 1, 1, -214},
    {0x027D, 1, 1, 10727},
    {0x0280, 1, 1, -218},
    {0x0283, 1, 1, -218},
    {0x0288, 1, 1, -218},
    {0x0289, 1, 1, -69},
    {0x028A, 2, 1, -217},
    {0x028C, 1, 1, -71},
    {0x0292, 1, 1, -219},
    {0x0371, 2, 2, -1},
    {0x0377, 1, 1, -1},
    {0x037B, 3, 1, 130},
    {0x03AC, 1, 1, -38},
    {0x03AD, 3, 1, -37},
    {0x03B1, 17, 1, -32},
    {0x03C3, 9, 1, -32},
    {0x03CC, 1, 1, -64},
    {0x03CD, 2, 1, -63},
    {0x03D7, 1, 1, -8},
    {0x03D9, 12, 2, -1},
    {0x03F2, 1, 1, 7},
    {0x03F8, 1, 1, -1},
    {0x03FB, 1, 1, -1},
    {0x0430, 32, 1, -32},
    {0x0450, 16, 1, -80},
    {0x0461, 17, 2, -1},
    {0x048B, 27, 2, -1},
    {0x04C2, 7, 2, -1},
    {0x04CF, 1, 1, -15},
    {0x04D1, 42, 2, -1},
    {0x0561, 38, 1, -48},
    {0x1D79, 1, 1, -30204},
    {0x1D7D, 1, 1, 3814},
    {0x1E01, 75, 2, -1},
    {0x1EA1, 48, 2, -1},
    {0x1F00, 8, 1, 8},
    {0x1F10, 6, 1, 8},
    {0x1F20, 8, 1, 8},
    {0x1F30, 8, 1, 8},
    {0x1F40, 6, 1, 8},
    {0x1F51, 4, 2, 8},
    {0x1F60, 8, 1, 8},
    {0x1F70, 2, 1, 74},
    {0x1F72, 4, 1, 86},
    {0x1F76, 2, 1, 100},
    {0x1F78, 2, 1, 128},
    {0x1F7A, 2, 1, 112},
    {0x1F7C, 2, 1, 126},
    {0x1F80, 8, 1, 8},
    {0x1F90, 8, 1, 8},
    {0x1FA0, 8, 1, 8},
    {0x1FB0, 2, 1, 8},
    {0x1FB3, 1, 1, 9},
    {0x1FC3, 1, 1, 9},
    {0x1FD0, 2, 1, 8},
    {0x1FE0, 2, 1, 8},
    {0x1FE5, 1, 1, 7},
    {0x1FF3, 1, 1, 9},
    {0x214E, 1, 1, -28},
    {0x2170, 16, 1, -16},
    {0x2184, 1, 1, -1},
    {0x24D0, 26, 1, -26},
    {0x2C30, 47, 1, -48},
    {0x2C61, 1, 1, -1},
    {0x2C65, 1, 1, -10795},
    {0x2C66, 1, 1, -10792},
    {0x2C68, 3, 2, -1},
    {0x2C73, 1, 1, -1},
    {0x2C76, 1, 1, -1},
    {0x2C81, 50, 2, -1},
    {0x2D00, 38, 1, -7264},
    {0xA641, 16, 2, -1},
    {0xA663, 6, 2, -1},
    {0xA681, 12, 2, -1},
    {0xA723, 7, 2, -1},
    {0xA733, 31, 2, -1},
    {0xA77A, 2, 2, -1},
    {0xA77F, 5, 2, -1},
    {0xA78C, 1, 1, -1},
    {0xFF41, 26, 1, -32},
};

std::vector<std::uint16_t> generate()
{
    std::vector<std::uint16_t> table(65536);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::uint16_t(i);
    for (const Rule& rule : rules) {
        for (std::uint32_t n = 0; n < rule.count; ++n) {
            // The index is not checked, so a rule must end at or below 0xFFFF; the last one ends
            // at 0xFF5A.
            std::uint32_t codePoint = rule.start + n * rule.stride;
            // The target is computed from the code point, not from the entry already there, so
            // rules do not chain and a later one would simply overwrite. The narrowing wraps:
            // 0x1D79 is 7545, and 7545 - 30204 + 65536 = 42877, or 0xA77D.
            table[codePoint] = std::uint16_t(std::int64_t(codePoint) + rule.delta);
        }
    }
    return table;
}
} // namespace

const std::vector<std::uint16_t>& builtInUpcaseTable()
{
    // Built on the first call, with initialization guarded by the language against concurrent
    // callers.
    static const std::vector<std::uint16_t> table = generate();
    return table;
}

device::Bytes upcaseTableBytes()
{
    // Two bytes per entry make 131072 bytes, the size NTFSLayout::upcaseBytes reserves.
    device::Bytes bytes;
    bytes.reserve(2 * builtInUpcaseTable().size());
    for (std::uint16_t entry : builtInUpcaseTable())
        device::appendU16(bytes, entry);
    return bytes;
}

device::Bytes compressedUpcaseTableBytes()
{
    constexpr std::uint16_t runMarker = 0xFFFF;
    // Two units for the marker and the length: shorter runs are written out.
    constexpr std::size_t shortestRun = 3;
    const std::vector<std::uint16_t>& table = builtInUpcaseTable();
    device::Bytes bytes;
    std::size_t unit = 0;
    // Each pass consumes at least one unit: an identity run as a whole, or else a single mapped
    // unit. The output stores no positions, so a reader has to count units, adding the length for
    // each run.
    while (unit < table.size()) {
        // Finds the end of the identity run that starts at unit; end stays equal to unit when that
        // unit is mapped elsewhere.
        std::size_t end = unit;
        while (end < table.size() && table[end] == end)
            ++end;
        // A lone 0xFFFF would read as a marker: an identity run that reaches it
        // is always written as a run.
        if (end - unit >= shortestRun || (end > unit && table[end - 1] == runMarker)) {
            // The table opens with 0x0000 to 0x0060 unchanged, 97 units, which become the two
            // units 0xFFFF and 0x0061. The letters a to z then follow as 26 separate entries.
            device::appendU16(bytes, runMarker);
            // The length fits 16 bits because the rules interrupt the identity mapping, so no run
            // covers all 65536 units.
            device::appendU16(bytes, std::uint16_t(end - unit));
            unit = end;
        } else if (end > unit) {
            // One or two unchanged units would gain nothing from a marker; 0x00F7, alone between
            // two mapped ranges, is written as itself.
            for (; unit < end; ++unit)
                device::appendU16(bytes, table[unit]);
        } else {
            // Upper-case forms are never 0xFFFF, a noncharacter.
            device::appendU16(bytes, table[unit]);
            ++unit;
        }
    }
    return bytes;
}

} // namespace brelvaro::format
