/*
 * Fills byte buffers with ByteWriter's helpers and reads them back through ByteView: fixed-width
 * little-endian fields, slices and UTF-16 text. Access past the buffer is expected to throw an
 * NTFSError of kind corrupt, and corruptText turns that throw into a string so that the tests can
 * compare the exact German wording.
 */
#include <gtest/gtest.h>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"

using namespace brelvaro::device;

namespace {
// Returns "no error" when the call comes back normally, so a missing throw shows up as a text
// mismatch in the caller.
std::string corruptText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const NTFSError& error) {
        EXPECT_EQ(error.kind(), NTFSError::Kind::corrupt);
        return error.description();
    }
    return "no error";
}

TEST(ByteView, ReadsLittleEndianFields)
{
    Bytes buffer;
    appendU16(buffer, 0x1234);
    appendU32(buffer, 0x89ABCDEF);
    appendU64(buffer, 0x0102030405060708ULL);
    ByteView view(buffer);
    // 0x1234 is stored as 34 12, so the byte at offset 0 is the low half.
    EXPECT_EQ(view.u8(0), 0x34);
    EXPECT_EQ(view.u16(0), 0x1234);
    EXPECT_EQ(view.u32(2), 0x89ABCDEFu);
    EXPECT_EQ(view.u64(6), 0x0102030405060708ULL);
    // The setters take the value before the offset.
    setU16(buffer, 0xBEEF, 0);
    setU32(buffer, 7, 2);
    setU64(buffer, ~0ULL, 6);
    EXPECT_EQ(ByteView(buffer).u16(0), 0xBEEF);
    EXPECT_EQ(ByteView(buffer).u32(2), 7u);
    EXPECT_EQ(ByteView(buffer).u64(6), ~0ULL);
}

TEST(ByteView, RefusesFieldsOutsideTheBuffer)
{
    Bytes buffer(512);
    ByteView view(buffer);
    EXPECT_EQ(corruptText([&] { view.u16(511); }),
              "Beschädigte Struktur: Zugriff bei 511+2 außerhalb von 512 Bytes");
    // SIZE_MAX - 2 + 8 wraps round to 5, so a bounds check that simply added the two would let
    // this read through.
    EXPECT_EQ(corruptText([&] { view.u64(SIZE_MAX - 2); }),
              "Beschädigte Struktur: Zugriff bei " + std::to_string(SIZE_MAX - 2) + "+8 außerhalb von 512 Bytes");
    // Seven UTF-16 units are 14 bytes and end at 514; the message counts bytes, not units.
    EXPECT_EQ(corruptText([&] { view.utf16String(500, 7); }),
              "Beschädigte Struktur: Zugriff bei 500+14 außerhalb von 512 Bytes");
    EXPECT_EQ(corruptText([&] { view.slice(10, 600); }),
              "Beschädigte Struktur: Zugriff bei 10+600 außerhalb von 512 Bytes");
    EXPECT_EQ(view.slice(2, 4).size(), 4u);
    // An empty range may start exactly at the end of the buffer.
    EXPECT_NO_THROW(view.bytes(512, 0));
}

TEST(ByteView, DecodesUTF16WithReplacementForUnpairedSurrogates)
{
    Bytes buffer;
    appendUTF16(buffer, "Grüße 😀");
    appendU16(buffer, 0xD800); // unpaired high surrogate
    appendU16(buffer, 'x');
    ByteView view(buffer);
    // Five letters, a space and a surrogate pair make 8 units, so the unpaired surrogate sits at
    // byte 16.
    EXPECT_EQ(view.utf16String(0, 8), "Grüße 😀");
    EXPECT_EQ(view.utf16String(16, 2), "\uFFFDx");
}
} // namespace
