#pragma once
// Parsed forms of MFT file records and their attributes, and the parsers that
// build them from fixed-up record bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "extension/device/Bytes.h"
#include "extension/ntfs/AttrType.h"
#include "extension/ntfs/Run.h"

namespace brelvaro::ntfs {

struct Attribute {
    std::uint32_t type = 0;
    std::string name;                  // empty when unnamed
    std::uint16_t flags = 0;
    std::optional<device::Bytes> residentValue;
    std::uint64_t startVCN = 0;
    RunList runs;
    std::uint64_t allocatedSize = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t initializedSize = 0;
    std::uint16_t compressionUnit = 0;

    bool isResident() const { return residentValue.has_value(); }
    bool isCompressed() const { return flags & attributeCompressed; }
    bool isEncrypted() const { return flags & attributeEncrypted; }
};

struct MFTRecord {
    std::uint64_t number = 0;
    std::uint16_t sequence = 0;
    std::uint16_t flags = 0;
    std::uint64_t baseRecord = 0;      // 0 for a base record
    std::vector<Attribute> attributes; // in record order

    bool inUse() const { return flags & recordInUse; }
    bool isDirectory() const { return flags & recordIsDirectory; }
};

// An attribute located inside a record buffer, for the record editors.
struct RawAttr {
    std::ptrdiff_t offset = 0;
    std::ptrdiff_t length = 0;
    std::uint32_t type = 0;
    std::string name;
    bool nonResident = false;
};

struct RawAttributes {
    std::vector<RawAttr> attributes;
    std::ptrdiff_t endOffset = 0; // the end marker, where an insertion would go
};

// Record header field offsets.
namespace RecordField {
constexpr std::size_t usaOffset = 4;
constexpr std::size_t usaCount = 6;
constexpr std::size_t logSequence = 8;
constexpr std::size_t sequence = 16;
constexpr std::size_t linkCount = 18;
constexpr std::size_t firstAttribute = 20;
constexpr std::size_t flags = 22;
constexpr std::size_t bytesInUse = 24;
constexpr std::size_t bytesAllocated = 28;
constexpr std::size_t baseReference = 32;
constexpr std::size_t nextInstance = 40;
constexpr std::size_t recordNumber = 44;
constexpr std::size_t updateSequenceArray = 48;
} // namespace RecordField

// Attribute header field offsets.
namespace AttrField {
constexpr std::size_t type = 0;
constexpr std::size_t length = 4;
constexpr std::size_t nonResident = 8;
constexpr std::size_t nameLength = 9;
constexpr std::size_t nameOffset = 10;
constexpr std::size_t flags = 12;
constexpr std::size_t instance = 14;
// resident
constexpr std::size_t valueLength = 16;
constexpr std::size_t valueOffset = 20;
constexpr std::size_t indexedFlag = 22;
// non-resident
constexpr std::size_t startVCN = 16;
constexpr std::size_t lastVCN = 24;
constexpr std::size_t runsOffset = 32;
constexpr std::size_t compressionUnit = 34;
constexpr std::size_t allocatedSize = 40;
constexpr std::size_t dataSize = 48;
constexpr std::size_t initializedSize = 56;
constexpr std::size_t minimumLength = 24;
} // namespace AttrField

MFTRecord parseRecord(const device::Bytes& record, std::uint64_t number);
Attribute parseAttribute(std::span<const std::uint8_t> bytes);
RawAttributes rawAttributes(const device::Bytes& record);
// Whether the record spreads its attributes over others (an $ATTRIBUTE_LIST).
bool hasAttributeList(const device::Bytes& record);

} // namespace brelvaro::ntfs
