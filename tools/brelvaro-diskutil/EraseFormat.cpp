/*
 * Decides, without touching a device, whether a format can be used and what label it gets. The
 * commands turn the user's text into a format with parseEraseFormat; Eraser then asks sizeProblem
 * before it unmounts or writes anything, and hands the result of reducedLabel to mkfs. Nothing
 * here keeps state. The size limits come from the formatters and geometry classes, so a change
 * there moves the limits here.
 */
#include "tools/brelvaro-diskutil/EraseFormat.h"

#include "extension/format/ExFATGeometry.h"
#include "extension/format/FAT32Geometry.h"
#include "extension/format/FATFormatter.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/format/NTFSLayout.h"
#include "tools/brelvaro-diskutil/ToolError.h"

namespace brelvaro::diskutil {
namespace {
// Whole MiB for messages, rounded down: 1572864 bytes read as 1 MiB.
std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// Runs a geometry computation only to see whether it throws; the result is dropped, and any
// exception counts as not fitting.
template <typename Compute>
bool fits(Compute compute)
{
    try {
        compute();
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

// The match is exact: exfat in lower case ends as a usage error.
EraseFormat parseEraseFormat(const std::string& text)
{
    if (text == "ExFAT")
        return EraseFormat::exFAT;
    if (text == "FAT32")
        return EraseFormat::fat32;
    if (text == "APFS" || text == "JHFS+")
        throw ToolError::refused("„" + text + "“ kann unter Linux nicht angelegt werden.");
    throw ToolError::usage("Unbekanntes Format „" + text + "“ (ExFAT oder FAT32).");
}

const char* formatName(EraseFormat format) { return format == EraseFormat::exFAT ? "ExFAT" : "FAT32"; }

std::string reducedLabel(EraseFormat format, const std::string& name)
{
    return format == EraseFormat::exFAT ? format::FATFormatter::cleanExFATLabel(name) : format::FATFormatter::cleanFATLabel(name);
}

std::optional<std::string> sizeProblem(EraseFormat format, std::uint64_t partitionBytes, std::uint32_t sectorBytes)
{
    const std::string size = mebibytes(partitionBytes);
    if (format == EraseFormat::fat32) {
        if (sectorBytes != format::FAT32Geometry::sectorBytes)
            return "FAT32 braucht Sektoren von 512 Bytes, das Laufwerk hat " + std::to_string(sectorBytes) + ".";
        // The minimum is compared first, so the geometry is computed only for sizes that reach it.
        if (partitionBytes < format::FATFormatter::fat32MinimumBytes || !fits([&] { format::FAT32Geometry::compute(partitionBytes); }))
            return "Für FAT32 ist die Partition mit " + size + " zu klein (mindestens " +
                   mebibytes(format::FATFormatter::fat32MinimumBytes) + ").";
        if (partitionBytes >= format::FATFormatter::fat32LimitBytes)
            return "Für FAT32 ist die Partition mit " + size + " zu groß (höchstens 2 TiB).";
        return std::nullopt;
    }
    // The placeholder for NTFS as well: both must fit.
    const std::uint64_t minimum = std::max(format::FATFormatter::exFATMinimumBytes, format::NTFSFormatter::minimumBytes);
    if (partitionBytes < minimum || !fits([&] { format::ExFATGeometry::compute(partitionBytes, sectorBytes); }) ||
        !fits([&] { format::NTFSLayout::compute(partitionBytes, sectorBytes); }))
        return "Für ExFAT und NTFS ist die Partition mit " + size + " zu klein (mindestens " + mebibytes(minimum) + ").";
    return std::nullopt;
}

} // namespace brelvaro::diskutil
