#pragma once
// Expands an exFAT up-case table as a reader does: 0xFFFF and the count after
// it stand for that many entries that map to themselves.
#include <cstdint>
#include <vector>

#include "extension/device/ByteView.h"

inline std::vector<std::uint16_t> expandUpcaseTable(brelvaro::device::ByteView bytes)
{
    std::vector<std::uint16_t> table;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const std::uint16_t unit = bytes.u16(at);
        if (unit != 0xFFFF) {
            table.push_back(unit);
            continue;
        }
        at += 2;
        for (std::uint16_t run = bytes.u16(at); run > 0; --run)
            table.push_back(std::uint16_t(table.size()));
    }
    return table;
}
