/*
 * Converts an attribute list between its on-disk bytes and a vector of entries, and edits that
 * vector. parse() checks each length and name range before reading by it and keeps the entries in
 * disk order. insert() relies on that order being sorted, and encode() writes the vector as it
 * stands. Lengths are computed from the UTF-16 form of the name, while entries hold it as UTF-8.
 */
#include "extension/ntfs/AttributeList.h"

#include <algorithm>
#include <tuple>

#include "extension/device/ByteView.h"
#include "extension/device/ByteWriter.h"
#include "extension/device/NTFSError.h"
#include "extension/device/Unicode.h"

namespace brelvaro::ntfs {

namespace {
constexpr std::size_t alignment = 8;

// Rounds up to the next multiple of 8: 26 gives 32, and 32 stays 32.
std::size_t padded(std::size_t length) { return (length + alignment - 1) / alignment * alignment; }

// Returns references into entry, so the key must not outlive it.
auto orderKey(const AttributeListEntry& entry)
{
    return std::tie(entry.type, entry.name, entry.startVCN);
}
} // namespace

// An unnamed entry takes 32 bytes; one with a four-unit name takes 26 + 8 = 34, padded to 40.
std::size_t AttributeListEntry::encodedLength() const
{
    return padded(AttrListField::minimumLength + 2 * device::utf16FromUTF8(name).size());
}

AttributeList AttributeList::parse(std::span<const std::uint8_t> value)
{
    if (value.size() > maxBytes)
        throw device::NTFSError::corrupt("Attributliste zu groß");
    device::ByteView view(value);
    std::vector<AttributeListEntry> entries;
    std::size_t offset = 0;
    // A remainder too short for the fixed part is ignored as padding.
    while (offset + AttrListField::minimumLength <= value.size()) {
        std::size_t length = view.u16(offset + AttrListField::length);
        // Also what keeps the loop moving: a zero length would leave offset where it is.
        if (length < AttrListField::minimumLength)
            break;
        // Written as a subtraction from the bytes left, which the loop condition keeps from going
        // below zero.
        if (length > value.size() - offset)
            throw device::NTFSError::corrupt("Eintrag der Attributliste");
        // Reads go through a view of this entry alone, so none can run into the next one.
        device::ByteView entryView = view.slice(offset, length);
        AttributeListEntry entry;
        entry.type = entryView.u32(AttrListField::type);
        std::size_t nameLength = entryView.u8(AttrListField::nameLength);
        if (nameLength > 0) {
            std::size_t nameOffset = entryView.u8(AttrListField::nameOffset);
            // The name must start behind the fixed fields and end within the entry. With length 40
            // and offset 26, seven units fit (26 + 14 = 40) and eight do not.
            if (nameOffset < AttrListField::minimumLength || nameOffset + 2 * nameLength > length)
                throw device::NTFSError::corrupt("Name in der Attributliste");
            entry.name = entryView.utf16String(nameOffset, nameLength);
        }
        entry.startVCN = entryView.u64(AttrListField::startVCN);
        entry.record = FileReference::unpack(entryView.u64(AttrListField::reference));
        entry.instance = entryView.u16(AttrListField::instance);
        entries.push_back(std::move(entry));
        offset += length;
    }
    return AttributeList(std::move(entries));
}

device::Bytes AttributeList::encode() const
{
    device::Bytes out;
    out.reserve(encodedLength());
    for (const AttributeListEntry& entry : m_entries) {
        const std::size_t start = out.size();
        const std::u16string units = device::utf16FromUTF8(entry.name);
        device::appendU32(out, entry.type);
        // The stored length includes the padding, because parse() steps by it to reach the next
        // entry.
        device::appendU16(out, std::uint16_t(entry.encodedLength()));
        // The count is a single byte, so names must be at most 255 UTF-16 units long.
        out.push_back(std::uint8_t(units.size()));
        out.push_back(std::uint8_t(AttrListField::minimumLength));
        device::appendU64(out, entry.startVCN);
        device::appendU64(out, entry.record.pack());
        device::appendU16(out, entry.instance);
        device::appendUTF16Units(out, units);
        // Zero-fills from the end of the name to the padded length, keeping the next entry aligned
        // to 8 bytes.
        out.resize(start + entry.encodedLength(), 0);
    }
    return out;
}

std::size_t AttributeList::encodedLength() const
{
    std::size_t total = 0;
    for (const AttributeListEntry& entry : m_entries)
        total += entry.encodedLength();
    return total;
}

std::vector<std::uint64_t> AttributeList::extensionRecords(std::uint64_t base) const
{
    std::vector<std::uint64_t> records;
    // One extension record can hold several attributes, hence the search for duplicates; the
    // linear scan keeps list order.
    for (const AttributeListEntry& entry : m_entries)
        if (entry.record.record != base
            && std::find(records.begin(), records.end(), entry.record.record) == records.end())
            records.push_back(entry.record.record);
    return records;
}

void AttributeList::insert(AttributeListEntry entry)
{
    // Needs the entries already sorted by the same key. An entry with an equal key goes behind
    // those present.
    auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry,
                               [](const AttributeListEntry& a, const AttributeListEntry& b) {
                                   return orderKey(a) < orderKey(b);
                               });
    m_entries.insert(at, std::move(entry));
}

void AttributeList::removeRecord(std::uint64_t record)
{
    // Matches the record number only, whatever the rest of the reference says.
    std::erase_if(m_entries, [&](const AttributeListEntry& entry) { return entry.record.record == record; });
}

} // namespace brelvaro::ntfs
