#pragma once
// Attribute type codes and the well-known record numbers of an NTFS volume.
#include <cstdint>

namespace brelvaro::ntfs {

namespace AttrType {
constexpr std::uint32_t standardInformation = 0x10;
constexpr std::uint32_t attributeList = 0x20;
constexpr std::uint32_t fileName = 0x30;
constexpr std::uint32_t securityDescriptor = 0x50;
constexpr std::uint32_t volumeName = 0x60;
constexpr std::uint32_t volumeInformation = 0x70;
constexpr std::uint32_t data = 0x80;
constexpr std::uint32_t indexRoot = 0x90;
constexpr std::uint32_t indexAllocation = 0xA0;
constexpr std::uint32_t bitmap = 0xB0;
constexpr std::uint32_t reparsePoint = 0xC0;
constexpr std::uint32_t end = 0xFFFFFFFF;
} // namespace AttrType

namespace SystemRecord {
constexpr std::uint64_t mft = 0;
constexpr std::uint64_t logFile = 2;
constexpr std::uint64_t volume = 3;
constexpr std::uint64_t root = 5;
constexpr std::uint64_t bitmap = 6;
constexpr std::uint64_t upcase = 10;
constexpr std::uint64_t extend = 11;
// Records below this one are the system files and the reserved records after them.
constexpr std::uint64_t firstUserRecord = 24;
} // namespace SystemRecord

// Attribute header flags.
constexpr std::uint16_t attributeCompressed = 0x0001;
constexpr std::uint16_t attributeEncrypted = 0x4000;
constexpr std::uint16_t attributeSparse = 0x8000;
// Record header flags.
constexpr std::uint16_t recordInUse = 0x0001;
constexpr std::uint16_t recordIsDirectory = 0x0002;

} // namespace brelvaro::ntfs
