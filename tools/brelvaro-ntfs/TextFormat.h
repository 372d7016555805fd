#pragma once
// How the tool writes values for people and for JSON: times as ISO-8601 UTC,
// hexadecimal numbers, Windows attribute bits and kinds in German.
#include <cstdint>
#include <string>

#include "extension/device/Clock.h"

namespace brelvaro::ntfscli {

// "2019-04-19T00:00:00Z"; with seven fraction digits (100 ns, the NTFS unit)
// when the time is not a whole second. Years beyond 9999 get more digits.
std::string isoTime(device::Date date);

// Upper-case hexadecimal, zero-padded to digits.
std::string hexNumber(std::uint64_t value, int digits);

// "schreibgeschützt, Archiv" for the known bits; empty when none is set.
std::string attributeNames(std::uint32_t windowsAttributes);

std::string kindName(bool isDirectory);

} // namespace brelvaro::ntfscli
