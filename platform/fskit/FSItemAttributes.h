#pragma once
// The attributes of an item, each with a validity bit. Getting fills a
// value and marks it valid; a set request carries the values it wants
// changed as valid ones, and the volume reports which it consumed.
#include <cstdint>
#include <ctime>

namespace brelvaro::framework {

enum class FSItemType : std::uint8_t { unknown = 0, file = 1, directory = 2, symlink = 3 };

// Bit of each attribute in validMask and consumedAttributes.
namespace FSItemAttribute {
constexpr std::uint64_t type = 1 << 0;
constexpr std::uint64_t mode = 1 << 1;
constexpr std::uint64_t linkCount = 1 << 2;
constexpr std::uint64_t uid = 1 << 3;
constexpr std::uint64_t gid = 1 << 4;
constexpr std::uint64_t flags = 1 << 5;
constexpr std::uint64_t size = 1 << 6;
constexpr std::uint64_t allocSize = 1 << 7;
constexpr std::uint64_t fileID = 1 << 8;
constexpr std::uint64_t parentID = 1 << 9;
constexpr std::uint64_t accessTime = 1 << 10;
constexpr std::uint64_t modifyTime = 1 << 11;
constexpr std::uint64_t changeTime = 1 << 12;
constexpr std::uint64_t birthTime = 1 << 13;
constexpr std::uint64_t backupTime = 1 << 14;
constexpr std::uint64_t addedTime = 1 << 15;
} // namespace FSItemAttribute

struct FSItemAttributes {
    std::uint64_t validMask = 0;
    FSItemType type = FSItemType::unknown;
    std::uint32_t mode = 0;
    std::uint32_t linkCount = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t flags = 0;
    std::uint64_t size = 0;
    std::uint64_t allocSize = 0;
    std::uint64_t fileID = 0;
    std::uint64_t parentID = 0;
    timespec accessTime{};
    timespec modifyTime{};
    timespec changeTime{};
    timespec birthTime{};
    timespec backupTime{};
    timespec addedTime{};
    // How often the item's identifier has been given to another item before;
    // lets a host's kernel tell a reused identifier from the old item. Not
    // part of validMask: volumes that reuse no identifiers leave it 0.
    std::uint64_t generation = 0;

    bool isValid(std::uint64_t attribute) const { return (validMask & attribute) != 0; }
};

struct FSItemSetAttributesRequest : FSItemAttributes {
    std::uint64_t consumedAttributes = 0;
    bool wasAttributeConsumed(std::uint64_t attribute) const { return (consumedAttributes & attribute) != 0; }
};

} // namespace brelvaro::framework
