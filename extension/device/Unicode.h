#pragma once
// Text helpers over ICU. Texts are UTF-8 std::strings; on-disk names are
// UTF-16 code units. Every conversion replaces ill-formed input (unpaired
// surrogates, broken UTF-8) by U+FFFD instead of failing.
#include <string>
#include <string_view>

namespace brelvaro::device {

std::string utf8FromUTF16(std::u16string_view units);
std::u16string utf16FromUTF8(std::string_view text);

std::string toNFC(std::string_view text);
std::u16string toNFC(std::u16string_view units);
// Equality of texts up to canonical equivalence (NFC "é" equals NFD "e\u0301").
bool canonicallyEqual(std::string_view a, std::string_view b);
// Full Unicode case mapping, independent of any locale.
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

} // namespace brelvaro::device
