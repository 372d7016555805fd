#pragma once
// Label cleaning shared by the NTFS and exFAT formatters: both store the label
// as UTF-16 and refuse the same characters Windows refuses in names.
#include <cstddef>
#include <string>
#include <string_view>

namespace brelvaro::format {

// The label in composed form (NFC) without UTF-16 units below 0x20 and without
// " * / : < > ? \ |, cut to at most maxUnits UTF-16 units. A surrogate left
// without its partner by the cut comes back as U+FFFD. May be empty.
std::string cleanUTF16Label(std::string_view label, std::size_t maxUnits);

} // namespace brelvaro::format
