/*
 * Maps the name given with -t to a table entry that bundles what the tool needs from a file
 * system: formatting, label cleaning and size predictions. findFileSystem() hands out a pointer
 * into that table, and runMkfs() and its helpers call through it without knowing which format is
 * behind it. The byte estimates answer 0 for a size that is refused, while the cluster functions
 * let the error through to the caller.
 */
#include "tools/brelvaro-mkfs/FileSystems.h"

#include <vector>

#include "extension/device/NTFSError.h"
#include "extension/format/ExFATGeometry.h"
#include "extension/format/FAT32Geometry.h"
#include "extension/format/FATFormatter.h"
#include "extension/format/NTFSFormatter.h"
#include "extension/format/NTFSLayout.h"

namespace brelvaro::mkfscli {

namespace {
// Both formatters write one stretch from byte 0 to the end of the root
// directory; a size they refuse is reported by the format itself.
std::uint64_t fat32Bytes(std::uint64_t totalBytes, std::ptrdiff_t)
{
    try {
        format::FAT32Geometry g = format::FAT32Geometry::compute(totalBytes);
        return g.rootDirectoryOffsetBytes() + g.clusterBytes();
    } catch (const device::NTFSError&) {
        // With 0 the progress line counts MiB instead of showing a percentage.
        return 0;
    }
}

std::uint64_t exFATBytes(std::uint64_t totalBytes, std::ptrdiff_t sectorSize)
{
    try {
        format::ExFATGeometry g = format::ExFATGeometry::compute(totalBytes, std::uint64_t(sectorSize));
        // The root directory takes one cluster, so the start of the cluster after it is the end of
        // the stretch.
        return g.clusterOffsetBytes(g.rootCluster + 1);
    } catch (const device::NTFSError&) {
        return 0;
    }
}

// The system files and the backup boot sector; the root's index block and
// the bitmap byte that marks it are left out.
std::uint64_t ntfsBytes(std::uint64_t totalBytes, std::ptrdiff_t sectorSize)
{
    // Sorted out before the layout is computed, so that these cases give 0 as well.
    if (totalBytes < 16777216 || (sectorSize != 512 && sectorSize != 1024 && sectorSize != 2048 && sectorSize != 4096))
        return 0;
    try {
        return format::NTFSLayout::compute(totalBytes, std::uint64_t(sectorSize)).writtenBytes();
    } catch (const device::NTFSError&) {
        return 0;
    }
}

std::uint64_t fat32Cluster(std::uint64_t totalBytes, std::ptrdiff_t, std::uint64_t)
{
    // Nothing is caught here: with -n the error has to reach runMkfs(), which prints it and
    // returns failed.
    return format::FAT32Geometry::compute(totalBytes).clusterBytes();
}

std::uint64_t exFATCluster(std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::uint64_t)
{
    return format::ExFATGeometry::compute(totalBytes, std::uint64_t(sectorSize)).clusterBytes;
}

std::uint64_t ntfsCluster(std::uint64_t totalBytes, std::ptrdiff_t sectorSize, std::uint64_t chosen)
{
    // These checks come before the layout, so that -n ends with a message instead of a plan.
    if (totalBytes < format::NTFSFormatter::minimumBytes)
        throw device::NTFSError::invalidArgument("Laufwerk zu klein");
    if (sectorSize != 512 && sectorSize != 1024 && sectorSize != 2048 && sectorSize != 4096)
        throw device::NTFSError::unsupported("Sektorgröße " + std::to_string(sectorSize));
    return format::NTFSLayout::compute(totalBytes, std::uint64_t(sectorSize), chosen).clusterBytes;
}

const std::vector<FileSystemChoice>& choices()
{
    // Built on the first call and never changed afterwards, so pointers to its entries stay valid
    // while the tool runs.
    static const std::vector<FileSystemChoice> all = {
        {"fat32", "FAT32",
         [](const FormatJob& job) {
             format::FATFormatter::formatFAT32(job.device, job.totalBytes, job.sectorSize, job.label, job.hiddenSectors);
         },
         format::FATFormatter::cleanFATLabel, 11, fat32Bytes, fat32Cluster},
        {"exfat", "exFAT",
         [](const FormatJob& job) {
             format::FATFormatter::formatExFAT(job.device, job.totalBytes, job.sectorSize, job.label, job.hiddenSectors);
         },
         format::FATFormatter::cleanExFATLabel, 11, exFATBytes, exFATCluster},
        {"ntfs", "NTFS",
         [](const FormatJob& job) {
             // The only entry that passes clusterBytes on; parseMkfsOptions() refuses -c for the
             // other two.
             format::NTFSFormatter::format(job.device, job.totalBytes, job.sectorSize, job.label, job.hiddenSectors,
                                   format::SystemSerialSource::shared(), device::SystemClock::shared(), job.clusterBytes);
         },
         format::NTFSFormatter::cleanLabel, 32, ntfsBytes, ntfsCluster},
    };
    return all;
}
} // namespace

const FileSystemChoice* findFileSystem(std::string_view name)
{
    // The comparison is exact: "ntfs" is found, "NTFS" is not.
    for (const FileSystemChoice& choice : choices()) {
        if (choice.name == name)
            return &choice;
    }
    return nullptr;
}

} // namespace brelvaro::mkfscli
