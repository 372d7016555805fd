/*
 * Compares reported type text with fixed values and, where a type is unknown, mostly hands the
 * text on instead of failing. GPT types are lowercased and looked up in a table; MBR types are
 * parsed as a number first, so that different spellings of one byte reach the same case. The
 * file-system functions compare exactly, so a name in another case falls through to the default.
 */
#include "tools/brelvaro-diskutil/PartitionTypes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace brelvaro::diskutil {
namespace {
// Keys must be in lower case, since partitionContent lowercases the reported GUID and then
// compares exactly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> gptTypes = { {
    { "c12a7328-f81f-11d2-ba4b-00a0c93ec93b", "EFI" },
    { "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "Microsoft Basic Data" },
    { "e3c9e316-0b5c-4db8-817d-f92df00215ae", "Microsoft Reserved" },
    { "7c3457ef-0000-11aa-aa11-00306543ecac", "Apple_APFS" },
    { "48465300-0000-11aa-aa11-00306543ecac", "Apple_HFS" },
    { "426f6f74-0000-11aa-aa11-00306543ecac", "Apple_Boot" },
    { "52637672-7900-11aa-aa11-00306543ecac", "Apple_APFS_Recovery" },
} };

std::string lowered(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Reads the text as hexadecimal with or without a prefix: "7" and "0x07" both give 7, "83" gives
// 0x83.
std::optional<unsigned> mbrType(std::string_view text)
{
    if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")
        text.remove_prefix(2);
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is no hex digit, so end must be compared too:
    // "7z" would otherwise pass as 7. A bare "0x" is empty by now and is refused as well.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFF)
        return std::nullopt;
    return value;
}

std::string hexByte(unsigned value)
{
    const char* digits = "0123456789ABCDEF";
    // value must not exceed 0xFF, or the first index runs past the digits; mbrType ensures that.
    // 0x83 gives digits[8] and digits[3], hence "0x83".
    return std::string("0x") + digits[value >> 4] + digits[value & 15];
}
} // namespace

std::string schemeName(std::string_view tableType)
{
    if (tableType == "gpt")
        return "GUID_partition_scheme";
    if (tableType == "dos")
        return "FDisk_partition_scheme";
    if (tableType == "mac")
        return "Apple_partition_scheme";
    return {};
}

std::optional<std::string> partitionContent(std::string_view tableType, std::string_view type)
{
    if (tableType == "gpt") {
        const std::string guid = lowered(type);
        for (const auto& [known, name] : gptTypes) {
            if (guid == known)
                return std::string(name);
        }
        // An unlisted GUID stands for itself, in upper case whatever the input's case.
        std::string upper(type);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        return upper;
    }
    if (tableType == "dos") {
        std::optional<unsigned> value = mbrType(type);
        // Text that is no byte value is returned unchanged; nullopt is kept for extended
        // containers.
        if (!value)
            return std::string(type);
        switch (*value) {
        case 0x05:
        case 0x0F:
        case 0x85:
            return std::nullopt; // extended: a container of further partitions
        case 0x07: return std::string("Windows_NTFS");
        case 0x0B:
        case 0x0C: return std::string("DOS_FAT_32");
        case 0xEF: return std::string("EFI");
        default: return hexByte(*value);
        }
    }
    return std::string(type);
}

std::string wholeDiskContent(std::string_view fileSystem, std::string_view version)
{
    if (fileSystem == "ntfs" || fileSystem == "exfat")
        return "Windows_NTFS";
    // Any version other than FAT12 and FAT16, an empty one included, counts as FAT32.
    if (fileSystem == "vfat")
        return version == "FAT12" ? "DOS_FAT_12" : version == "FAT16" ? "DOS_FAT_16" : "DOS_FAT_32";
    if (fileSystem == "hfsplus" || fileSystem == "hfs")
        return "Apple_HFS";
    if (fileSystem == "apfs")
        return "Apple_APFS";
    return std::string(fileSystem);
}

std::string volumeKind(std::string_view fileSystem)
{
    if (fileSystem == "vfat")
        return "msdos";
    if (fileSystem == "hfsplus" || fileSystem == "hfs")
        return "hfs";
    if (fileSystem == "ntfs" || fileSystem == "exfat" || fileSystem == "apfs")
        return std::string(fileSystem);
    // The search matches anywhere in the name, so "linux_raid_member" and "LVM2_member" both give
    // an empty kind.
    if (fileSystem == "swap" || fileSystem.find("_member") != std::string_view::npos)
        return {};
    return std::string(fileSystem);
}

bool isDriverMountType(std::string_view mountType)
{
    return mountType == "fuse.brelvaro" || mountType == "fuseblk.brelvaro";
}

} // namespace brelvaro::diskutil
