#pragma once
// The value of an $ATTRIBUTE_LIST: one entry for every attribute of a file,
// and for every piece of a non-resident one split by VCN across records,
// naming the record that holds it. The base record carries the list when a
// file's attributes do not fit in one record; the other records it names are
// extension records whose base reference points back at the base.
// Entries are kept in the order NTFS keeps them: by type, then name, then
// starting VCN.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "extension/device/Bytes.h"
#include "extension/ntfs/FileReference.h"

namespace brelvaro::ntfs {

// Entry field offsets, counted from the entry's first byte.
namespace AttrListField {
constexpr std::size_t type = 0;
constexpr std::size_t length = 4;
constexpr std::size_t nameLength = 6;
constexpr std::size_t nameOffset = 7;
constexpr std::size_t startVCN = 8;
constexpr std::size_t reference = 16;
constexpr std::size_t instance = 24;
constexpr std::size_t minimumLength = 26;
} // namespace AttrListField

struct AttributeListEntry {
    std::uint32_t type = 0;
    std::string name; // empty when unnamed
    std::uint64_t startVCN = 0;
    FileReference record;
    std::uint16_t instance = 0;

    // The bytes this entry takes in the list, padded to 8.
    std::size_t encodedLength() const;
    friend bool operator==(const AttributeListEntry&, const AttributeListEntry&) = default;
};

class AttributeList {
public:
    // Longest list we follow or write; real ones stay far below.
    static constexpr std::uint64_t maxBytes = 256 * 1024;

    AttributeList() = default;
    explicit AttributeList(std::vector<AttributeListEntry> entries) : m_entries(std::move(entries)) {}

    // Stops at the first entry shorter than its fixed part, as an unused
    // tail reads; throws corrupt for a value beyond maxBytes or a name that
    // leaves its entry.
    static AttributeList parse(std::span<const std::uint8_t> value);
    device::Bytes encode() const;
    std::size_t encodedLength() const;

    const std::vector<AttributeListEntry>& entries() const { return m_entries; }
    // The records the list names other than base, each once, in list order.
    std::vector<std::uint64_t> extensionRecords(std::uint64_t base) const;
    // Puts the entry where NTFS orders it.
    void insert(AttributeListEntry entry);
    // Takes out every entry that names record.
    void removeRecord(std::uint64_t record);
    void clear() { m_entries.clear(); }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<AttributeListEntry> m_entries;
};

} // namespace brelvaro::ntfs
