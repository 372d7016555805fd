// The record, attribute, run-list, index-entry and fixup parsers on arbitrary
// buffers. The first byte picks the parser, the next ones its parameters.
// Besides "no crash", round trips must give back what went in.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/ByteView.h"
#include "device/NTFSError.h"
#include "ntfs/Collation.h"
#include "ntfs/DirEntry.h"
#include "ntfs/Fixups.h"
#include "ntfs/IndexEntry.h"
#include "ntfs/MFTRecord.h"
#include "ntfs/RunList.h"

namespace {
void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::uint64_t little(std::span<const std::uint8_t> bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width && i < bytes.size(); ++i)
        value |= std::uint64_t(bytes[i]) << (8 * i);
    return value;
}

void record(std::span<const std::uint8_t> input, bool withFixups)
{
    Bytes bytes(input.begin(), input.end());
    if (withFixups)
        applyFixups(bytes, "FILE");
    MFTRecord parsed = parseRecord(bytes, 42);
    RawAttributes raw = rawAttributes(bytes);
    (void)parsed;
    for (const RawAttr& attribute : raw.attributes) {
        require(attribute.offset >= 0 && attribute.length > 0);
        require(std::size_t(attribute.offset + attribute.length) <= bytes.size());
        parseAttribute(std::span<const std::uint8_t>(bytes).subspan(std::size_t(attribute.offset),
                                                                    std::size_t(attribute.length)));
    }
}

void runs(std::span<const std::uint8_t> input)
{
    std::uint64_t startVCN = little(input, 2);
    RunList decoded = decodeRuns(input.subspan(std::min<std::size_t>(2, input.size())), startVCN);
    if (decoded.empty())
        return;
    for (std::size_t i = 1; i < decoded.size(); ++i)
        require(decoded[i].vcn == decoded[i - 1].vcn + decoded[i - 1].length);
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
    std::vector<Entry> entries = parseIndexEntries(input, from, to);
    require(!entries.empty() && entries.back().isEnd);
    for (const Entry& entry : entries)
        if (!entry.isEnd && entry.key.size() >= FileNameField::name) {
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
    std::size_t half = input.size() / 2;
    for (std::size_t i = 0; i + 1 < input.size(); i += 2)
        (i < half ? a : b).push_back(char16_t(input[i] | input[i + 1] << 8));
    int ordering = compareNamesOrdering(table, a, b);
    require((ordering == 0) == (a == b));
    require((compareNamesOrdering(table, b, a) < 0) == (ordering > 0));
    compareNamesMatching(table, a, b);
}

void dispatch(std::uint8_t selector, std::span<const std::uint8_t> input)
{
    switch (selector % 8) {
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
        std::size_t header = IndexBlockField::header;
        std::size_t first = header + view.u32(header + IndexHeaderField::firstEntry);
        std::size_t end = header + view.u32(header + IndexHeaderField::entriesEnd);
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
        dispatch(data[0], std::span<const std::uint8_t>(data + 1, size - 1));
    } catch (const NTFSError&) {
    }
    return 0;
}
