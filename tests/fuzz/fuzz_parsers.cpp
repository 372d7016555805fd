// The record, attribute, run-list, attribute-list, index-entry, fixup,
// reparse-point and LZNT1 parsers on arbitrary buffers, and the name, path and time conversions on arbitrary host input.
// The first byte picks the parser, the next ones its parameters. Besides
// "no crash", round trips must give back what went in.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "extension/device/ByteView.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"
#include "extension/ntfs/AttributeList.h"
#include "extension/ntfs/Collation.h"
#include "extension/ntfs/DirEntry.h"
#include "extension/ntfs/FileNameValue.h"
#include "extension/ntfs/Fixups.h"
#include "extension/ntfs/IndexBlockHeader.h"
#include "extension/ntfs/IndexEntry.h"
#include "extension/ntfs/IndexNodeHeader.h"
#include "extension/ntfs/LinkTarget.h"
#include "extension/ntfs/Lznt1.h"
#include "extension/ntfs/MFTRecord.h"
#include "extension/ntfs/NTFSTime.h"
#include "extension/ntfs/NTFSVolume.h"
#include "extension/ntfs/RecordEncoding.h"
#include "extension/ntfs/ReparsePoint.h"
#include "extension/ntfs/RunList.h"
#include "extension/ntfs/VolumePathComponents.h"

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The fuzz entry passes its first byte to dispatch, which reduces it to one of twelve harnesses
// and hands over the remaining bytes as that harness's input. The harnesses that need parameters
// read them from the front with little, call the engine and state what must hold through require,
// which traps so that the fuzzer records a crash. An NTFSError thrown anywhere ends the run
// quietly in the entry function, so checks behind a throwing call only run for input the engine
// accepted. Nothing is kept from one run to the next.
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Missing bytes count as zero, so short input gives a smaller value instead of a read past the
// end: {0x34, 0x12} with width 2 gives 0x1234, {0x34} alone gives 0x34. The width must not exceed
// 8, or the shift would leave the 64 bits.
std::uint64_t little(std::span<const std::uint8_t> bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width && i < bytes.size(); ++i)
        value |= std::uint64_t(bytes[i]) << (8 * i);
    return value;
}

void record(std::span<const std::uint8_t> input, bool withFixups)
{
    // applyFixups changes its buffer in place and the fuzzer's input is const, hence the copy.
    Bytes bytes(input.begin(), input.end());
    if (withFixups)
        applyFixups(bytes, "FILE");
    MFTRecord parsed = parseRecord(bytes, 42);
    RawAttributes raw = rawAttributes(bytes);
    (void)parsed;
    for (const RawAttr& attribute : raw.attributes) {
        // The sign is tested before the casts to size_t below, where a negative offset would turn
        // into a huge one.
        require(attribute.offset >= 0 && attribute.length > 0);
        require(std::size_t(attribute.offset + attribute.length) <= bytes.size());
        parseAttribute(std::span<const std::uint8_t>(bytes).subspan(std::size_t(attribute.offset),
                                                                    std::size_t(attribute.length)));
    }
}

void runs(std::span<const std::uint8_t> input)
{
    std::uint64_t startVCN = little(input, 2);
    // The run list starts behind the two VCN bytes; the min keeps subspan valid for inputs shorter
    // than that.
    RunList decoded = decodeRuns(input.subspan(std::min<std::size_t>(2, input.size())), startVCN);
    if (decoded.empty())
        return;
    // Runs must follow each other without a gap: a run at VCN 5 of length 3 must be followed by
    // one at VCN 8.
    for (std::size_t i = 1; i < decoded.size(); ++i)
        require(decoded[i].vcn == decoded[i - 1].vcn + decoded[i - 1].length);
    // The decoded lists are compared, not the bytes, because a run list may spell a number with
    // more bytes than it needs. The start VCN is not part of the encoding and has to be passed in
    // again.
    Bytes encoded = encodeRuns(decoded);
    require(decodeRuns(encoded, decoded.front().vcn) == decoded);
    (void)piecesOf(decoded);
}

void indexEntries(std::span<const std::uint8_t> input)
{
    if (input.size() < 4)
        return;
    std::size_t from = little(input, 2) % (input.size() + 1);
    std::size_t to = little(input.subspan(2), 2);
    std::vector<IndexEntry> entries = parseIndexEntries(input, from, to);
    require(!entries.empty() && entries.back().isEnd);
    for (const IndexEntry& entry : entries)
        if (!entry.isEnd && entry.key.size() >= FileNameValue::nameAt) {
            dirEntryFromKey(entry.ref, entry.key);
            nameUnits(entry.key);
        }
}

void fixups(std::span<const std::uint8_t> input)
{
    Bytes bytes(input.begin(), input.end());
    applyFixups(bytes, "FILE");
    Bytes plain = bytes;
    Bytes guarded = bytes;
    protectFixups(guarded);
    // Once applied, protecting and applying again gives back the same bytes,
    // but for the array itself, which holds the new sequence number.
    applyFixups(guarded, "FILE");
    // The array is the one range allowed to differ, and its place is read from the record itself.
    // The count is in 16-bit words and includes the sequence number, so a count of 3 exempts 6
    // bytes.
    std::size_t usaOffset = ByteView(plain).u16(RecordField::usaOffset);
    std::size_t usaBytes = 2 * std::size_t(ByteView(plain).u16(RecordField::usaCount));
    for (std::size_t i = 0; i < plain.size(); ++i)
        require(guarded[i] == plain[i] || (i >= usaOffset && i < usaOffset + usaBytes));
}

void collation(std::span<const std::uint8_t> input)
{
    // A short table from the disk must not be read past its end.
    std::size_t tableUnits = little(input, 1) % 64;
    input = input.subspan(std::min<std::size_t>(1, input.size()));
    UpcaseTable table;
    for (std::size_t i = 0; i + 1 < input.size() && table.size() < tableUnits; i += 2)
        table.push_back(std::uint16_t(input[i] | input[i + 1] << 8));
    std::u16string a;
    std::u16string b;
    // The same bytes serve as table and as names. The split is a byte position: with 6 bytes half
    // is 3, so the units at 0 and 2 go to a and the one at 4 to b.
    std::size_t half = input.size() / 2;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2)
        (i < half ? a : b).push_back(char16_t(input[i] | input[i + 1] << 8));
    int ordering = compareNamesOrdering(table, a, b);
    // Only identical names may compare equal, so names that differ in case alone still need an
    // order, and swapping the arguments must turn it round.
    require((ordering == 0) == (a == b));
    require((compareNamesOrdering(table, b, a) < 0) == (ordering > 0));
    compareNamesMatching(table, a, b);
}

// Names and paths as a host hands them over: any bytes, valid UTF-8 or not.
void hostText(std::span<const std::uint8_t> input)
{
    std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    for (std::string_view component : pathComponents(text))
        require(!component.empty() && component.find('/') == std::string_view::npos);
    toNFC(text);
    lowercased(text);
    uppercased(text);
    canonicallyEqual(text, toNFC(text));
    std::u16string units = utf16FromUTF8(text);
    utf8FromUTF16(units);
    NTFSVolume::validateName(text);
}

// Names as the disk holds them: any UTF-16 code units, lone surrogates too.
void diskText(std::span<const std::uint8_t> input)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2)
        units.push_back(char16_t(input[i] | input[i + 1] << 8));
    std::string text = utf8FromUTF16(units);
    toNFC(units);
    // What came in as well-formed UTF-16 goes back unchanged.
    bool wellFormed = true;
    // A high surrogate followed by a low one is skipped as a pair; a surrogate met in any other
    // way is a lone one. D83D DE00 is well formed, DE00 D83D is not. Lone surrogates have no UTF-8
    // form, so no round trip is asked of them.
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] < 0xE000)
            ++i;
        else if (units[i] >= 0xD800 && units[i] < 0xE000)
            wellFormed = false;
    }
    if (wellFormed)
        require(utf16FromUTF8(text) == units);
}

void times(std::span<const std::uint8_t> input)
{
    std::uint64_t time = little(input, 8);
    Date date = dateFromNTFSTime(time);
    // Every time a date holds comes back unchanged; later ones clamp to the end.
    require(ntfsTimeFromDate(date) == (date == Date::max() ? UINT64_MAX : time));
}

// Runs from the input, encoded as the writers do and parsed back. The
// writers encode whole streams, which start at VCN 0.
void encodedRuns(std::span<const std::uint8_t> input)
{
    RunList runs;
    std::uint64_t vcn = 0;
    // The first two bytes are passed over, then 9 bytes make a run: 4 of length, 5 of LCN. An
    // input of 20 bytes gives two runs.
    for (std::size_t at = 2; at + 9 <= input.size() && runs.size() < 64; at += 9) {
        // Adding 1 rules out empty runs. With at most 64 runs of up to 2^32 clusters, the byte
        // size below stays within 2^50 and cannot overflow.
        std::uint64_t length = little(input.subspan(at), 4) % (std::uint64_t(1) << 32) + 1;
        std::uint64_t lcn = little(input.subspan(at + 4), 5);
        // An odd LCN marks a sparse run, so the runs that keep an LCN have even ones.
        runs.push_back({vcn, input[at + 4] & 1 ? std::optional<std::uint64_t>() : lcn, length});
        vcn += length;
    }
    if (runs.empty())
        return;
    std::uint64_t allocated = vcn * 4096;
    Bytes attribute = encodeNonResidentAttribute(4096, AttrType::data, "strom", runs, allocated, allocated, allocated, 0);
    Attribute parsed = parseAttribute(attribute);
    require(parsed.runs == runs && parsed.startVCN == 0 && parsed.name == "strom");
}

// A reparse point's value as the disk holds it, shown at some depth; what
// parses encodes to a value that parses the same.
void reparsePoint(std::span<const std::uint8_t> input)
{
    std::size_t depth = little(input, 1) % 8;
    ReparsePoint point = ReparsePoint::parse(input.subspan(std::min<std::size_t>(1, input.size())));
    ReparsePoint again = ReparsePoint::parse(point.encode());
    require(again.tag == point.tag && again.substituteName == point.substituteName
            && again.printName == point.printName && again.otherData == point.otherData);
    if (point.isLink()) {
        std::string shown = hostLinkTarget(point, depth);
        require(!shown.empty());
        // Nothing but our own absolute form leads above the link's directory's root.
        require(shown.front() != '/' || (point.tag == ReparsePoint::symbolicLinkTag && !point.isRelative()));
    }
}

// A compression unit of any content: never more output than the unit holds,
// and the same bytes decoded twice give the same output.
void compressedUnit(std::span<const std::uint8_t> input)
{
    const std::size_t unitBytes = std::size_t(little(input, 1) % 16 + 1) * Lznt1::chunkBytes;
    std::span<const std::uint8_t> stored = input.subspan(std::min<std::size_t>(1, input.size()));
    Bytes first(unitBytes), second(unitBytes);
    std::size_t produced = Lznt1::decompress(stored, first);
    require(produced <= unitBytes);
    require(Lznt1::decompress(stored, second) == produced && first == second);
}

// An attribute list's value: what parses encodes to a value that parses the same.
void attributeList(std::span<const std::uint8_t> input)
{
    AttributeList list = AttributeList::parse(input);
    Bytes encoded = list.encode();
    require(encoded.size() == list.encodedLength());
    require(AttributeList::parse(encoded).entries() == list.entries());
    (void)list.extensionRecords(42);
}

void dispatch(std::uint8_t selector, std::span<const std::uint8_t> input)
{
    switch (selector % 15) {
    case 14: attributeList(input); break;
    case 13: compressedUnit(input); break;
    case 12: reparsePoint(input); break;
    case 8: hostText(input); break;
    case 9: diskText(input); break;
    case 10: times(input); break;
    case 11: encodedRuns(input); break;
    case 0: record(input, true); break;
    case 1: record(input, false); break;
    case 2: parseAttribute(input); break;
    case 3: runs(input); break;
    case 4: indexEntries(input); break;
    case 5: fixups(input); break;
    case 6: collation(input); break;
    case 7: {
        Bytes bytes(input.begin(), input.end());
        applyFixups(bytes, "INDX");
        ByteView view(bytes);
        std::size_t header = IndexBlockHeader::nodeAt;
        std::size_t first = header + view.u32(header + IndexNodeHeader::firstEntryAt);
        std::size_t end = header + view.u32(header + IndexNodeHeader::entriesEndAt);
        parseIndexEntries(bytes, first, end);
        break;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    try {
        // Any other exception type, such as std::out_of_range, passes through and counts as a
        // crash.
        dispatch(data[0], std::span<const std::uint8_t>(data + 1, size - 1));
    } catch (const NTFSError&) {
    }
    return 0;
}
