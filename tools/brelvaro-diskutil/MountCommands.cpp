// mount, unmount and eject.
#include <cstdio>
#include <filesystem>

#include "tools/brelvaro-diskutil/Commands.h"
#include "tools/brelvaro-diskutil/ContentProbe.h"
#include "tools/brelvaro-diskutil/Descriptions.h"
#include "tools/brelvaro-diskutil/DiskScan.h"
#include "tools/brelvaro-diskutil/Ejector.h"
#include "tools/brelvaro-diskutil/Identifier.h"
#include "tools/brelvaro-diskutil/MountTable.h"
#include "tools/brelvaro-diskutil/Mounter.h"
#include "tools/brelvaro-diskutil/ToolError.h"
#include "tools/brelvaro-diskutil/Unmounter.h"

namespace brelvaro::diskutil {
namespace {
// The content of the named disk or partition; throws when there is none.
DeviceContent contentOfDevice(const DiskScan& scan, const std::string& name)
{
    // The lookup returns the surrounding disk, so its own name has to be compared before its
    // partitions are searched.
    std::optional<Disk> disk = scan.diskHolding(name);
    if (disk && disk->name == name)
        return disk->content;
    if (disk) {
        for (const Partition& partition : disk->partitions) {
            if (partition.name == name)
                return partition.content;
        }
    }
    throw ToolError::failed("Kein Gerät „" + name + "“ gefunden.");
}
} // namespace

void mountCommand(const Operands& operands)
{
    if (operands.size() != 1)
        throw ToolError::usage("Es muss genau ein Gerät angegeben werden.");
    const std::string& name = checkedIdentifier(operands[0]);
    requireAdministrator();
    ContentProbe probe;
    DiskScan scan(probe);
    const DeviceContent content = contentOfDevice(scan, name);
    // A device that is already mounted counts as success: the first mount's target is reported and
    // no second mount point is made.
    const std::vector<MountEntry> mounted = MountTable::read().mountsOf(devicePath(name));
    if (!mounted.empty()) {
        std::printf("„%s“ ist bereits unter „%s“ eingebunden.\n", name.c_str(), mounted.front().target.c_str());
        return;
    }
    const std::filesystem::path target =
        Mounter(DesktopUser::current()).mount({ name, content.fileSystem, content.label });
    std::printf("„%s“ ist unter „%s“ eingebunden.\n", name.c_str(), target.c_str());
}

void unmountCommand(const Operands& operands)
{
    // "force" is recognised only as the first operand and raises the required count to two.
    // "force" alone is therefore a usage error, not a target of that name.
    const bool force = !operands.empty() && operands[0] == "force";
    if (operands.size() != (force ? 2u : 1u))
        throw ToolError::usage("Es muss genau ein Gerät oder Einhängepunkt angegeben werden.");
    const std::string& target = operands.back();
    std::vector<MountEntry> entries;
    const MountTable mounts = MountTable::read();
    // An absolute path outside /dev/ is taken as a mount point. Everything else, an empty operand
    // included, goes through checkedIdentifier() and is looked up as a device.
    if (target.rfind("/dev/", 0) != 0 && !target.empty() && target[0] == '/') {
        std::error_code error;
        // The table is searched by exact text, so links and ".." in the typed path are resolved
        // first: /media/u/../u/X has to become /media/u/X. If resolving fails, the text is used as
        // typed.
        const std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
        // A path yields at most one entry, the topmost mount there, while the device branch below
        // collects every mount of the node.
        if (std::optional<MountEntry> entry = mounts.mountAt(error ? target : real.string()))
            entries.push_back(*entry);
    } else {
        entries = mounts.mountsOf(devicePath(checkedIdentifier(target)));
    }
    // Checked before administrator rights are asked for, so a target that is not mounted ends
    // without an error for every user.
    if (entries.empty()) {
        std::printf("„%s“ ist nicht eingebunden.\n", target.c_str());
        return;
    }
    requireAdministrator();
    Unmounter(force).unmount(entries);
    std::printf("„%s“ ist ausgehängt.\n", target.c_str());
}

void ejectCommand(const Operands& operands)
{
    if (operands.size() != 1)
        throw ToolError::usage("Es muss genau ein Laufwerk angegeben werden.");
    const std::string& name = checkedIdentifier(operands[0]);
    // Rights are checked before the scan, so a caller without them gets no further than the
    // operand checks.
    requireAdministrator();
    ContentProbe probe;
    DiskScan scan(probe);
    std::optional<Disk> disk = scan.disk(name);
    if (!disk)
        throw ToolError::failed("„" + name + "“ ist kein Laufwerk.");
    // The mount table is read only now, after the scan, so that the ejector works with the latest
    // state.
    std::printf("%s\n", Ejector().eject(*disk, MountTable::read()).c_str());
}


} // namespace brelvaro::diskutil
