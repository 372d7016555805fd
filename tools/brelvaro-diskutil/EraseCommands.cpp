// eraseDisk and eraseVolume.
#include <cstdio>

#include "tools/brelvaro-diskutil/Commands.h"
#include "tools/brelvaro-diskutil/ContentProbe.h"
#include "tools/brelvaro-diskutil/DiskScan.h"
#include "tools/brelvaro-diskutil/Eraser.h"
#include "tools/brelvaro-diskutil/MountTable.h"
#include "tools/brelvaro-diskutil/ToolError.h"

namespace brelvaro::diskutil {
namespace {
// FORMAT NAME [SCHEME] TARGET [--expect-key KEY]; positional is 3 or 4.
struct EraseOperands {
    // In the order typed, with the option and its value taken out.
    std::vector<std::string> positional;
    std::optional<std::string> expectedKey;
};

// Takes --expect-key and its value out wherever they stand, so the option may come before, between
// or after the operands. With a count of 4, the operands ExFAT Daten --expect-key K GPT sdb give
// the positional list ExFAT, Daten, GPT, sdb and the key K. If the option is repeated, the last
// key counts.
EraseOperands split(const Operands& operands, std::size_t positionalCount)
{
    EraseOperands result;
    for (std::size_t index = 0; index < operands.size(); ++index) {
        if (operands[index] == "--expect-key") {
            // Checked before the increment below, which would otherwise read past the end of the
            // operands.
            if (index + 1 == operands.size())
                throw ToolError::usage("Nach --expect-key fehlt der Schlüssel.");
            result.expectedKey = operands[++index];
        } else {
            result.positional.push_back(operands[index]);
        }
    }
    // The count must match exactly: the callers index positional without checking its size again.
    if (result.positional.size() != positionalCount)
        throw ToolError::usage("Falsche Zahl von Angaben.");
    return result;
}
} // namespace

void eraseDiskCommand(const Operands& operands)
{
    const EraseOperands parsed = split(operands, 4);
    const EraseOrder order { parseEraseFormat(parsed.positional[0]), parsed.positional[1], parsed.expectedKey };
    const std::string& schemeText = parsed.positional[2];
    if (schemeText != "GPT" && schemeText != "MBR")
        throw ToolError::usage("Unbekanntes Partitionsschema „" + schemeText + "“ (GPT oder MBR).");
    // The operands are judged before the administrator check, so a typing mistake is reported as
    // such to an ordinary user too.
    const std::string& name = checkedIdentifier(parsed.positional[3]);
    requireAdministrator();
    ContentProbe probe;
    DiskScan scan(probe);
    const std::optional<Disk> disk = scan.disk(name);
    if (!disk)
        throw ToolError::refused("„" + name + "“ ist kein Laufwerk.");
    // Eraser keeps references to the disk and this table, so both have to outlive the call below.
    const MountTable mounts = MountTable::read();
    const std::string partition =
        Eraser(*disk, mounts).eraseDisk(order, schemeText == "GPT" ? Scheme::gpt : Scheme::mbr);
    // The label is reduced again for the message, so the user reads the name mkfs was given, which
    // may differ from the one typed.
    std::printf("„%s“ ist gelöscht: %s-Partition „%s“ mit %s, Name „%s“.\n", name.c_str(), schemeText.c_str(),
                partition.c_str(), formatName(order.format), reducedLabel(order.format, order.name).c_str());
}

void eraseVolumeCommand(const Operands& operands)
{
    const EraseOperands parsed = split(operands, 3);
    const EraseOrder order { parseEraseFormat(parsed.positional[0]), parsed.positional[1], parsed.expectedKey };
    const std::string& name = checkedIdentifier(parsed.positional[2]);
    requireAdministrator();
    ContentProbe probe;
    DiskScan scan(probe);
    const std::optional<Disk> disk = scan.diskHolding(name);
    // Points into disk, which therefore must stay unchanged until the erase is done.
    const Partition* partition = nullptr;
    if (disk) {
        for (const Partition& candidate : disk->partitions) {
            if (candidate.name == name)
                partition = &candidate;
        }
    }
    // Catches a whole disk as well: for sdb, diskHolding finds the disk, but none of its
    // partitions bears that name.
    if (!partition)
        throw ToolError::refused("„" + name + "“ ist keine Partition.");
    const MountTable mounts = MountTable::read();
    Eraser(*disk, mounts).eraseVolume(order, *partition);
    std::printf("„%s“ ist gelöscht: %s, Name „%s“.\n", name.c_str(), formatName(order.format),
                reducedLabel(order.format, order.name).c_str());
}

} // namespace brelvaro::diskutil
