/*
 * Erases a disk or one partition, with the checks ahead of the first write. Both erases run
 * checkIdentity, checkUse and sizeProblem, then unmount the mounts checkUse returned, look again
 * with checkFree, wipe old signatures, bring the partition table in line and end with
 * makeFileSystem. The disk and the mount table are held by reference and show the state before the
 * erase, so the caller must keep both alive and later checks read the system afresh.
 */
#include "tools/brelvaro-diskutil/Eraser.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tools/brelvaro-diskutil/Descriptions.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/MountTable.h"
#include "tools/brelvaro-diskutil/PartitionTypes.h"
#include "tools/brelvaro-diskutil/Process.h"
#include "tools/brelvaro-diskutil/ToolError.h"
#include "tools/brelvaro-diskutil/Unmounter.h"
#include "tools/common/DeviceUse.h"

namespace fs = std::filesystem;

namespace brelvaro::diskutil {
namespace {
// An empty variable counts as unset and gives /media.
fs::path mediaRoot()
{
    const char* value = std::getenv("BRELVARO_MEDIA_ROOT");
    return fs::path(value && *value ? value : "/media");
}

// The added slash keeps the match to whole path components: /media/stick lies under /media, while
// /mediathek and /media itself do not.
bool under(const std::string& path, const fs::path& root)
{
    const std::string prefix = root.string() + "/";
    return path.rfind(prefix, 0) == 0;
}

// The kernel's table without the lines of the mounts the erase takes down itself.
std::string mountsWithout(const std::vector<MountEntry>& own)
{
    // Only the mount target decides whether a line is dropped; the source is read just to get past
    // the first field. An entry with the target /media/u/My Stick matches the line whose second
    // field is /media/u/My\040Stick. With no own mounts the table comes back whole.
    toolsupport::SystemTables tables = toolsupport::readSystemTables();
    std::istringstream in(tables.mounts);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        bool ours = false;
        for (const MountEntry& entry : own) {
            std::istringstream fields(line);
            std::string source, target;
            fields >> source >> target;
            // Targets are compared as the kernel writes them: blanks as \040.
            std::string written;
            for (char c : entry.target)
                written += c == ' ' ? std::string("\\040") : std::string(1, c);
            ours = ours || target == written;
        }
        if (!ours)
            kept += line + "\n";
    }
    return kept;
}

// The force option is needed because wipefs otherwise leaves a partition table's signature on a
// block device alone. Signatures left behind could make the new contents be taken for the old
// ones.
void wipe(const std::string& devicePath)
{
    if (runProgram({ findProgram({ "wipefs" }), "-a", "-f", "-q", devicePath }, true).status != 0)
        throw ToolError::failed("Die Kennungen auf „" + devicePath + "“ ließen sich nicht löschen.");
}
} // namespace

// Kernel names such as sdb can pass to another drive after replugging, so the key tells whether
// the name still means the chosen one. Without an expected key only the write protection is
// checked.
void Eraser::checkIdentity(const EraseOrder& order) const
{
    if (order.expectedKey && *order.expectedKey != lockKeyOf(m_disk))
        throw ToolError::refused("„" + m_disk.name + "“ ist nicht mehr das ausgewählte Laufwerk (erwartet „" +
                                 *order.expectedKey + "“, gefunden „" + lockKeyOf(m_disk) + "“).");
    if (m_disk.readOnly)
        throw ToolError::refused("„" + m_disk.name + "“ ist schreibgeschützt.");
}

// Sorts the mounts by their place: those below the media root are collected as the desktop's own,
// and their lines are taken out of the table given to findUse. A mount elsewhere keeps its line
// and can still be found as a use. Nothing is unmounted here, so a refusal leaves the system as it
// was.
std::vector<MountEntry> Eraser::checkUse(const std::string& devicePath) const
{
    std::vector<std::string> devices = toolsupport::devicesBehind(devicePath, true, "/sys/class/block");
    std::vector<MountEntry> own;
    for (const std::string& device : devices) {
        for (const MountEntry& entry : m_mounts.mountsOf(device)) {
            if (under(entry.target, mediaRoot()))
                own.push_back(entry);
        }
    }
    toolsupport::SystemTables tables = toolsupport::readSystemTables();
    tables.mounts = mountsWithout(own);
    // Our own mounts still hold the device open: that is looked at after they are gone.
    tables.openFiles = false;
    if (std::optional<std::string> use = toolsupport::findUse(devices, tables))
        throw ToolError::refused(*use + ".");
    return own;
}

// Reads the tables anew and filters nothing out. It has to follow the unmount, since before it the
// desktop's own mounts would count as a use, and it precedes the wipe so that a use that arose in
// the meantime still stops the erase.
void Eraser::checkFree(const std::string& devicePath) const
{
    if (std::optional<std::string> use = toolsupport::deviceInUse(devicePath, toolsupport::readSystemTables()))
        throw ToolError::refused(*use + ".");
}

void Eraser::makeFileSystem(const EraseOrder& order, const std::string& partitionName) const
{
    const std::string label = reducedLabel(order.format, order.name);
    const std::string device = devicePath(partitionName);
    std::vector<std::string> command;
    if (order.format == EraseFormat::exFAT) {
        command = { findProgram({ "mkfs.exfat" }) };
        // An empty label leaves the option out altogether for exFAT.
        if (!label.empty())
            command.insert(command.end(), { "-L", label });
    } else {
        command = { findProgram({ "mkfs.fat" }), "-F", "32", "-n", label };
    }
    // An empty first element stands for a program that findProgram did not find.
    if (command.front().empty())
        throw ToolError::failed(std::string("Für ") + formatName(order.format) + " fehlt das Programm zum Anlegen.");
    command.push_back(device);
    if (runProgram(command, true).status != 0)
        throw ToolError::failed("„" + device + "“ ließ sich nicht als " + formatName(order.format) + " anlegen.");
}

std::string Eraser::eraseDisk(const EraseOrder& order, Scheme scheme) const
{
    checkIdentity(order);
    // Kept for the unmount further down, which waits until the size has been checked too.
    const std::vector<MountEntry> own = checkUse(devicePath(m_disk.name));
    // One partition from 1 MiB; GPT keeps 33 sectors for its backup at the end.
    const std::uint64_t reserved = 1024 * 1024 + (scheme == Scheme::gpt ? 33 * 512 : 0);
    // sfdisk ends the partition on a whole MiB.
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    // A 64 MiB disk gives 62 MiB with GPT, because the 33 backup sectors cut into the last MiB,
    // and 63 MiB with MBR. A disk no larger than the reserve gives 0; without that case the
    // unsigned subtraction would wrap round to a huge size.
    const std::uint64_t partitionBytes = m_disk.sizeBytes > reserved ? (m_disk.sizeBytes - reserved) / mebibyte * mebibyte : 0;
    if (std::optional<std::string> problem = sizeProblem(order.format, partitionBytes, m_disk.logicalBlockBytes))
        throw ToolError::refused(*problem);

    Unmounter(false).unmount(own);
    checkFree(devicePath(m_disk.name));
    // The partitions come first, because their device nodes belong to the old table, which is
    // erased next.
    for (const Partition& partition : m_disk.partitions)
        wipe(devicePath(partition.name));
    wipe(devicePath(m_disk.name));
    PartitionTable::write(m_disk, PartitionTable::singlePartitionScript(
                                      scheme, PartitionTable::dataType(scheme, order.format == EraseFormat::fat32)));
    // The kernel has to know the new table before mkfs can open the new partition's node.
    PartitionTable::updateKernel(m_disk);
    const std::string partition = partitionName(m_disk.name, 1);
    makeFileSystem(order, partition);
    return partition;
}

void Eraser::eraseVolume(const EraseOrder& order, const Partition& partition) const
{
    checkIdentity(order);
    if (partition.readOnly)
        throw ToolError::refused("„" + partition.name + "“ ist schreibgeschützt.");
    const std::vector<MountEntry> own = checkUse(devicePath(partition.name));
    // The partition keeps its bounds, so its present size is what the format must fit.
    if (std::optional<std::string> problem = sizeProblem(order.format, partition.sizeBytes, m_disk.logicalBlockBytes))
        throw ToolError::refused(*problem);

    Unmounter(false).unmount(own);
    checkFree(devicePath(partition.name));
    wipe(devicePath(partition.name));
    // With another kind of table, or none, the type entry is left alone and only the file system
    // is made.
    if (m_disk.content.tableType == "gpt" || m_disk.content.tableType == "dos") {
        const Scheme scheme = m_disk.content.tableType == "gpt" ? Scheme::gpt : Scheme::mbr;
        const std::string type = PartitionTable::dataType(scheme, order.format == EraseFormat::fat32);
        // Compared by what the types mean: 0x0B and 0x0C are both FAT32.
        if (partitionContent(m_disk.content.tableType, partition.content.partitionType) !=
            partitionContent(m_disk.content.tableType, type))
            PartitionTable::setType(m_disk, partition.number, type);
    }
    makeFileSystem(order, partition.name);
}

} // namespace brelvaro::diskutil
