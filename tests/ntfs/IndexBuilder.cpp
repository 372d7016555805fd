/*
 * Builds index structures byte by byte, appending fields in their on-disk order. A test works from
 * the inside out: a key goes into an entry, concat joins the entries with a closing endEntry, and
 * the result becomes the content of a root value or a block. Nothing is sorted or checked, so a
 * test can also build broken indexes.
 */
#include "tests/ntfs/IndexBuilder.h"

#include <algorithm>

#include "extension/device/ByteWriter.h"

using namespace brelvaro::device;

Bytes fileNameKey(const std::u16string& name, std::uint64_t parent, std::uint8_t nameSpace, bool directory,
                  std::uint64_t size)
{
    Bytes key;
    appendU64(key, parent);
    // The four time stamps share one fixed value, so the same arguments give the same bytes.
    for (int i = 0; i < 4; ++i)
        appendU64(key, 132001056000000000ULL); // 2019-04-19
    // The one size serves as both allocated and real size.
    appendU64(key, size);
    appendU64(key, size);
    appendU32(key, directory ? 0x10000000 : 0x20);
    appendU32(key, 0);
    // Counts UTF-16 units in a single byte, so a name may have at most 255.
    key.push_back(std::uint8_t(name.size()));
    key.push_back(nameSpace);
    appendUTF16Units(key, name);
    return key;
}

Bytes indexEntry(std::uint64_t reference, const Bytes& key, std::optional<std::uint64_t> child)
{
    Bytes entry;
    appendU64(entry, reference);
    // Rounds up to 8 bytes: a one-letter name has a 68-byte key, padded to 72, so the entry takes
    // 88 bytes, or 96 with a child.
    std::size_t padded = (key.size() + 7) / 8 * 8;
    appendU16(entry, std::uint16_t(16 + padded + (child ? 8 : 0)));
    appendU16(entry, std::uint16_t(key.size()));
    appendU16(entry, child ? 1 : 0);
    appendU16(entry, 0);
    entry.insert(entry.end(), key.begin(), key.end());
    entry.resize(16 + padded, 0);
    // The child's VCN fills the last 8 bytes of the entry, after the padding.
    if (child)
        appendU64(entry, *child);
    return entry;
}

Bytes endEntry(std::optional<std::uint64_t> child)
{
    Bytes entry;
    appendU64(entry, 0);
    appendU16(entry, std::uint16_t(child ? 24 : 16));
    appendU16(entry, 0);
    // Flag 2 marks the end, flag 1 a child; an end entry with a child has 3.
    appendU16(entry, std::uint16_t(2 | (child ? 1 : 0)));
    appendU16(entry, 0);
    if (child)
        appendU64(entry, *child);
    return entry;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes indexRootValue(std::uint32_t blockSize, const Bytes& entries)
{
    Bytes value;
    appendU32(value, 0x30);
    appendU32(value, 1);
    appendU32(value, blockSize);
    value.push_back(1);
    value.resize(16, 0);
    // Offsets and sizes in this header count from the header itself, so the entries start at 16.
    appendU32(value, 16);
    appendU32(value, std::uint32_t(16 + entries.size()));
    appendU32(value, std::uint32_t(16 + entries.size()));
    appendU32(value, 0);
    value.insert(value.end(), entries.begin(), entries.end());
    return value;
}

Bytes indexBlock(std::size_t blockSize, std::uint64_t vcn, const Bytes& entries)
{
    Bytes block(blockSize, 0);
    std::copy_n("INDX", 4, block.begin());
    std::uint16_t count = std::uint16_t(blockSize / 512 + 1);
    setU16(block, 0x28, 4);
    setU16(block, count, 6);
    setU64(block, vcn, 16);
    // For 4096 bytes the array has 9 values and ends at 58; rounded up to 64 and counted from the
    // header at 0x18, that gives 40.
    std::size_t first = (0x28 + 2 * count + 7) / 8 * 8 - 0x18;
    setU32(block, std::uint32_t(first), 0x18);
    setU32(block, std::uint32_t(first + entries.size()), 0x1C);
    setU32(block, std::uint32_t(blockSize - 0x18), 0x20);
    // The entries must fit behind that offset; the block does not grow.
    std::copy(entries.begin(), entries.end(), block.begin() + std::ptrdiff_t(0x18 + first));
    return block;
}
