#pragma once
// The system formats an erase can lay down on Linux, with the rules that
// decide before the first write whether it may go ahead: the label as the
// mkfs program will take it, and whether the partition is big enough both
// for this format and for what the driver will format it as afterwards
// (an ExFAT erase is also the placeholder for NTFS).
#include <cstdint>
#include <optional>
#include <string>

namespace brelvaro::diskutil {

enum class EraseFormat { exFAT, fat32 };

// "ExFAT" or "FAT32"; throws ToolError: refused for APFS and JHFS+ (they
// cannot be made here), a usage error for anything else.
EraseFormat parseEraseFormat(const std::string& text);
const char* formatName(EraseFormat format);

// The label mkfs.exfat or mkfs.fat is given.
std::string reducedLabel(EraseFormat format, const std::string& name);

// Why a partition of this size cannot take the format; none when it can.
std::optional<std::string> sizeProblem(EraseFormat format, std::uint64_t partitionBytes, std::uint32_t sectorBytes);

} // namespace brelvaro::diskutil
