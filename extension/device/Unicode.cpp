/*
 * Converts names between UTF-16 and UTF-8, normalizes them, compares them and maps their case. The
 * two conversions and the comparison answer pure ASCII directly; other text passes through
 * icu::UnicodeString. Case mapping takes the ICU path for every input.
 */
#include "extension/device/Unicode.h"

#include <algorithm>
#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace brelvaro::device {

namespace {
// ICU counts lengths in int32_t, so a text must stay below 2^31 units.
icu::UnicodeString fromUTF16(std::u16string_view units)
{
    return icu::UnicodeString(units.data(), int32_t(units.size()));
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The normalizer is a shared instance owned by ICU; callers must not delete it.
const icu::Normalizer2& nfcInstance()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // ICU's data ships with the library; without it nothing here can work.
    if (U_FAILURE(status) || !normalizer)
        std::abort();
    return *normalizer;
}
} // namespace

std::string utf8FromUTF16(std::u16string_view units)
{
    // Most on-disk names are ASCII: no need to go through ICU for them.
    if (std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit < 0x80; }))
        return std::string(units.begin(), units.end());
    return toUTF8(fromUTF16(units));
}

std::u16string utf16FromUTF8(std::string_view text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return std::u16string(text.begin(), text.end());
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // The length is passed along because ICU's buffer need not be null-terminated.
    return std::u16string(s.getBuffer(), std::size_t(s.length()));
}

std::u16string toNFC(std::u16string_view units)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = nfcInstance().normalize(fromUTF16(units), status);
    // A failed normalization gives the input back unchanged, so callers see no error.
    if (U_FAILURE(status))
        return std::u16string(units);
    return std::u16string(result.getBuffer(), std::size_t(result.length()));
}

std::string toNFC(std::string_view text)
{
    return utf8FromUTF16(toNFC(utf16FromUTF8(text)));
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // ASCII has no decompositions: distinct ASCII texts are never equivalent.
    auto ascii = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    };
    if (ascii(a) && ascii(b))
        return false;
    // Composed "é" (C3 A9) and "e" with a combining accent (65 CC 81) both become C3 A9 here and
    // compare equal.
    return toNFC(a) == toNFC(b);
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return toUTF8(s.toLower(icu::Locale::getRoot()));
}

// The result can differ in length from the input: "ß" becomes "SS". The root locale keeps "i" to
// "I" even on a Turkish system.
std::string uppercased(std::string_view text)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    return toUTF8(s.toUpper(icu::Locale::getRoot()));
}

} // namespace brelvaro::device
