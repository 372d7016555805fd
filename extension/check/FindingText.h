#pragma once
// The pieces the checker's texts are made of, so that every pass names a
// record, an attribute type and a count the same way.
#include <cstdint>
#include <string>
#include <string_view>

namespace brelvaro::check {

// "MFT-Eintrag " and the number.
std::string recordText(std::uint64_t number);
// An attribute type in lower-case hex without prefix: 80, a0.
std::string typeText(std::uint32_t type);
// recordText(), ", Attribut " and the type; a named attribute adds its name between „ and “.
std::string attributeText(std::uint64_t record, std::uint32_t type, std::string_view name = {});
// A count of clusters that a run list of up to a record's length sums to,
// which can pass 64 bits.
std::string decimalText(unsigned __int128 value);

} // namespace brelvaro::check
