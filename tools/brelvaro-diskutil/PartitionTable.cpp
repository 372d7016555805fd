/*
 * Writes and reads a disk's partition table and brings the kernel's partition nodes into line with
 * it. write() and setType() run sfdisk with the kernel update switched off, so the kernel's view
 * follows only through updateKernel(). That method reads the table with libblkid, asks the kernel
 * to reread it, replaces the nodes one by one if this is refused, and finally compares the result
 * with the table. Positions and sizes are kept in sectors of 512 bytes throughout.
 */
#include "tools/brelvaro-diskutil/PartitionTable.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/PartitionNodes.h"
#include "tools/brelvaro-diskutil/Process.h"
#include "tools/brelvaro-diskutil/ToolError.h"

namespace fs = std::filesystem;

namespace brelvaro::diskutil {
namespace {
constexpr const char* basicDataType = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// All ones stands for a missing or unreadable file, so that a real 0 remains distinguishable.
std::uint64_t sysfsNumber(const fs::path& file)
{
    std::ifstream in(file);
    std::uint64_t value = 0;
    return (in >> value) ? value : ~std::uint64_t(0);
}

std::string sfdisk() { return findProgram({ "sfdisk" }); }
} // namespace

std::string PartitionTable::dataType(Scheme scheme, bool fat32)
{
    // On GPT the same type serves every file system. In a DOS table, c is FAT32 with LBA
    // addressing and 7 is shared by NTFS and exFAT.
    if (scheme == Scheme::gpt)
        return basicDataType;
    return fat32 ? "c" : "7";
}

std::string PartitionTable::singlePartitionScript(Scheme scheme, const std::string& type)
{
    // No size is given, so sfdisk extends the partition over the remaining space. The start at 1
    // MiB is sector 2048 with 512-byte sectors.
    return std::string("label: ") + (scheme == Scheme::gpt ? "gpt" : "dos") + "\nstart=1MiB, type=" + type + "\n";
}

void PartitionTable::write(const Disk& disk, const std::string& script)
{
    const std::string program = sfdisk();
    if (program.empty())
        throw ToolError::failed("sfdisk ist nicht installiert.");
    // The kernel is told by updateKernel(), which also covers loop devices.
    if (runProgramWithInput({ program, "--no-reread", "--no-tell-kernel", "--wipe", "always", "-q",
                              devicePath(disk.name) },
                            script)
            .status != 0)
        throw ToolError::failed("Die Partitionstabelle von „" + disk.name + "“ ließ sich nicht schreiben.");
}

void PartitionTable::setType(const Disk& disk, unsigned number, const std::string& type)
{
    const std::string program = sfdisk();
    if (program.empty())
        throw ToolError::failed("sfdisk ist nicht installiert.");
    // Changes the type of an existing partition only; the rest of the table stays as it is.
    if (runProgram({ program, "--no-reread", "--no-tell-kernel", "-q", "--part-type", devicePath(disk.name),
                     std::to_string(number), type })
            .status != 0)
        throw ToolError::failed("Der Typ der Partition " + std::to_string(number) + " von „" + disk.name +
                                "“ ließ sich nicht setzen.");
}

std::vector<TableEntry> PartitionTable::read(const std::string& diskName)
{
    std::vector<TableEntry> entries;
    // Reads the table from the device itself, so the result does not depend on the nodes the
    // kernel currently has.
    blkid_probe probe = blkid_new_probe_from_filename(devicePath(diskName).c_str());
    if (!probe)
        return entries;
    if (blkid_partlist list = blkid_probe_get_partitions(probe)) {
        const int count = blkid_partlist_numof_partitions(list);
        for (int index = 0; index < count; ++index) {
            blkid_partition partition = blkid_partlist_get_partition(list, index);
            // An extended partition is just the container of the logical ones, which are listed as
            // entries of their own.
            if (blkid_partition_is_extended(partition) || blkid_partition_get_partno(partition) <= 0)
                continue;
            entries.push_back({ unsigned(blkid_partition_get_partno(partition)),
                                std::uint64_t(blkid_partition_get_start(partition)),
                                std::uint64_t(blkid_partition_get_size(partition)) });
        }
    }
    // The partition list belongs to the probe and goes with it, which is why the numbers were
    // copied into entries before.
    blkid_free_probe(probe);
    return entries;
}

void PartitionTable::updateKernel(const Disk& before)
{
    const std::vector<TableEntry> table = read(before.name);
    {
        // The inner block closes the disk's descriptor before the final comparison.
        PartitionNodes nodes(devicePath(before.name));
        if (!nodes.reread()) {
            std::error_code error;
            for (const fs::directory_entry& child : fs::directory_iterator(fs::path("/sys/block") / before.name, error)) {
                // The disk's directory also holds entries such as queue that have no partition
                // file; they yield all ones and are skipped.
                const std::uint64_t number = sysfsNumber(child.path() / "partition");
                if (number != ~std::uint64_t(0) && !nodes.remove(unsigned(number)))
                    throw ToolError::failed("Die alte Partition " + std::to_string(number) + " von „" + before.name +
                                            "“ lässt sich nicht entfernen: " + std::strerror(errno));
            }
            // Adding starts only after all old nodes are gone, because the kernel refuses a
            // partition that overlaps an existing one.
            for (const TableEntry& entry : table) {
                // The kernel request takes bytes: start sector 2048 becomes 1048576.
                if (!nodes.add(entry.number, entry.startSectors * 512, entry.sizeSectors * 512))
                    throw ToolError::failed("Die Partition " + std::to_string(entry.number) + " von „" + before.name +
                                            "“ lässt sich nicht anlegen: " + std::strerror(errno));
            }
        }
    }
    const fs::path block = fs::path("/sys/block") / before.name;
    // Runs after either way, so a successful reread is checked as well.
    for (const TableEntry& entry : table) {
        const fs::path node = block / partitionName(before.name, entry.number);
        // sysfs also counts in 512-byte units, so the values compare directly. A node that does
        // not exist yields all ones and fails the comparison.
        if (sysfsNumber(node / "start") != entry.startSectors || sysfsNumber(node / "size") != entry.sizeSectors)
            throw ToolError::failed("Der Kernel sieht die Partition " + std::to_string(entry.number) + " von „" +
                                    before.name + "“ anders als die neue Tabelle.");
    }
}

} // namespace brelvaro::diskutil
