#pragma once
// A serial source that always gives the same value, for reproducible bytes.
#include "extension/format/SerialSource.h"

class FixedSerial : public brelvaro::format::SerialSource {
public:
    explicit FixedSerial(std::uint64_t value) : value(value) {}
    std::uint64_t nextSerial() override
    {
        ++draws;
        return value;
    }
    std::uint64_t value;
    int draws = 0;
};
