// list and info: the inventory, read-only, for every user.
#include <cstdio>

#include "tools/brelvaro-diskutil/Commands.h"
#include "tools/brelvaro-diskutil/ContentProbe.h"
#include "tools/brelvaro-diskutil/Descriptions.h"
#include "tools/brelvaro-diskutil/DiskScan.h"
#include "tools/brelvaro-diskutil/MountTable.h"
#include "tools/brelvaro-diskutil/ToolError.h"

namespace brelvaro::diskutil {
namespace {
// Writes by length instead of as a C string, so a zero byte in the document would not cut the
// output short.
void print(const PlistNode& node)
{
    const std::string xml = node.xml();
    std::fwrite(xml.data(), 1, xml.size(), stdout);
}

void requirePlistFlag(const Operands& operands)
{
    // The empty test has to come first because front() needs an element. Once this passes, the
    // callers only look at the operand count to know whether operands[1] exists.
    if (operands.empty() || operands.front() != "-plist")
        throw ToolError::usage("Nur die Ausgabe als Property-Liste (-plist) wird unterstützt.");
}
} // namespace

void listCommand(const Operands& operands)
{
    requirePlistFlag(operands);
    if (operands.size() > 2)
        throw ToolError::usage("Zu viele Angaben.");
    // Declared before the scan that is given it, so it is also destroyed after the scan.
    ContentProbe probe;
    DiskScan scan(probe);
    const MountTable mounts = MountTable::read();
    if (operands.size() == 1) {
        print(listing(scan.disks(), mounts));
        return;
    }
    const std::string& name = checkedIdentifier(operands[1]);
    // Only whole disks are accepted here: a name that scan.disk() does not return ends in an
    // error, whereas infoCommand() also takes partitions.
    std::optional<Disk> disk = scan.disk(name);
    if (!disk)
        throw ToolError::failed("„" + name + "“ ist kein Laufwerk.");
    print(listing({ *disk }, mounts));
}

void infoCommand(const Operands& operands)
{
    requirePlistFlag(operands);
    if (operands.size() != 2)
        throw ToolError::usage("Ein Gerät oder -all fehlt.");
    ContentProbe probe;
    DiskScan scan(probe);
    const MountTable mounts = MountTable::read();
    if (operands[1] == "-all") {
        print(allDescriptions(scan.disks(), mounts));
        return;
    }
    const std::string& name = checkedIdentifier(operands[1]);
    // The result is the disk around the name, which may be the disk itself or one of its
    // partitions; the comparisons below decide which description is printed.
    std::optional<Disk> disk = scan.diskHolding(name);
    if (!disk)
        throw ToolError::failed("Kein Gerät „" + name + "“ gefunden.");
    if (disk->name == name) {
        print(description(*disk, mounts));
        return;
    }
    for (const Partition& partition : disk->partitions) {
        if (partition.name == name) {
            print(description(*disk, partition, mounts));
            return;
        }
    }
    // Reached when a disk was returned but none of its listed partitions has the name; the user
    // sees the same message as for no disk.
    throw ToolError::failed("Kein Gerät „" + name + "“ gefunden.");
}

} // namespace brelvaro::diskutil
