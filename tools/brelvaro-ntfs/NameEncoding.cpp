/*
 * Checks names for well-formed UTF-8 and makes ill-formed ones printable. Both rest on one scanner
 * that judges the sequence at a given byte: utf8Fault stops at the first failure, while
 * printableName escapes it and scans on. requireUTF8 joins the two results into one exception
 * message.
 */
#include "tools/brelvaro-ntfs/NameEncoding.h"

#include <cstdint>

#include "extension/device/NTFSError.h"

namespace brelvaro::ntfscli {

namespace {
// The length of the well-formed sequence at position, or 0 when it is not
// one; bad is then the length of its longest well-formed beginning (at least 1).
std::size_t sequenceLength(const std::string& text, std::size_t position, std::size_t& bad)
{
    // char may be signed; without the cast, bytes from 0x80 up could compare as negative.
    const auto byte = [&](std::size_t index) { return std::uint8_t(text[index]); };
    const std::uint8_t lead = byte(position);
    // At least 1 even on failure, so a caller that skips bad bytes always moves forward.
    bad = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
        // surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 needs at least 90, and F4 at most 8F, which ends the range
        // at U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (position + k >= text.size())
            return 0;
        const std::uint8_t next = byte(position + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
        // The bytes up to k fit so far. For E2 82 followed by "b", k = 1 sets this to 2 and k = 2
        // fails, so two bytes are reported and "b" is scanned afresh.
        bad = k + 1;
    }
    return length;
}

// The range must lie within text. Each byte becomes four characters, its high half first: 0xFF
// gives \xFF.
std::string escaped(const std::string& text, std::size_t position, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    for (std::size_t index = position; index < position + count; ++index) {
        const std::uint8_t value = std::uint8_t(text[index]);
        result += "\\x";
        result += digits[value >> 4];
        result += digits[value & 15];
    }
    return result;
}
} // namespace

std::optional<std::string> utf8Fault(const std::string& name)
{
    for (std::size_t position = 0; position < name.size();) {
        std::size_t bad = 0;
        const std::size_t length = sequenceLength(name, position, bad);
        // The position counts bytes from 1, not characters: after a two-byte "ä", a bad byte is at
        // 3.
        if (length == 0)
            return "Bytefolge " + escaped(name, position, bad) + " an Stelle " + std::to_string(position + 1);
        position += length;
    }
    return std::nullopt;
}

std::string printableName(const std::string& name)
{
    std::string result;
    for (std::size_t position = 0; position < name.size();) {
        std::size_t bad = 0;
        const std::size_t length = sequenceLength(name, position, bad);
        if (length == 0) {
            result += escaped(name, position, bad);
            position += bad;
        } else {
            result.append(name, position, length);
            position += length;
        }
    }
    return result;
}

// The name passes through printableName because the raw bytes would make the message ill-formed
// too.
void requireUTF8(const std::string& name)
{
    if (std::optional<std::string> fault = utf8Fault(name))
        throw device::NTFSError::invalidName("\u201E" + printableName(name) + "\u201C ist kein gültiges UTF-8 (" + *fault + ")");
}

} // namespace brelvaro::ntfscli
