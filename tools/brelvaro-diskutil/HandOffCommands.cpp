// handoff and driver: the verbs that write the shared container.
#include <cstdio>
#include <filesystem>

#include "extension/fskit/RequestFiles.h"
#include "platform/fskit/ContainerDirectory.h"
#include "tools/brelvaro-diskutil/Commands.h"
#include "tools/brelvaro-diskutil/DriverContainer.h"
#include "tools/brelvaro-diskutil/HandOff.h"
#include "tools/brelvaro-diskutil/ToolError.h"

namespace brelvaro::diskutil {

// Operands are format, name and partition, in that order. The name goes on to HandOff as given,
// without a check or reduction here.
void handoffCommand(const Operands& operands)
{
    if (operands.size() != 3)
        throw ToolError::usage("Format, Name und Partition werden gebraucht.");
    const std::string& format = operands[0];
    if (format != "ntfs" && format != "exfat" && format != "fat32")
        throw ToolError::usage("Unbekanntes Format „" + format + "“ (ntfs, exfat oder fat32).");
    const std::string& partition = checkedIdentifier(operands[2]);
    requireAdministrator();
    // This directory lists partitions as well as whole disks, so the test shows only that a block
    // device of that name exists.
    if (!std::filesystem::exists("/sys/class/block/" + partition))
        throw ToolError::refused("Kein Gerät „" + partition + "“ gefunden.");
    const std::string answer = HandOff(format, operands[1], partition, DesktopUser::current()).run();
    std::printf("Rückmeldung: %s\n", answer.c_str());
    // The comparison is exact. The error carries no text because the answer has already been
    // printed; it is there for the exit status.
    if (answer != "ok")
        throw ToolError(Exit::failed, "");
}

// Switches by the marker's presence alone: own creates it, system removes it.
void driverCommand(const Operands& operands)
{
    if (operands.size() != 1 || (operands[0] != "own" && operands[0] != "system"))
        throw ToolError::usage("own oder system wird gebraucht.");
    requireAdministrator();
    const std::optional<std::filesystem::path> location = driverContainer();
    if (!location)
        throw ToolError::failed("Gemeinsamer Ordner von App und Erweiterung nicht erreichbar");
    if (operands[0] == "system") {
        framework::ContainerDirectory container(*location);
        // With no marker there is nothing to remove, so system can be given repeatedly. A marker
        // in any other state has to be removable, or the command fails.
        if (container.inspect(fskit::RequestFiles::marker).status != framework::ContainerDirectory::Read::Status::missing &&
            !container.remove(fskit::RequestFiles::marker))
            throw ToolError::failed("Merkdatei für den eigenen Treiber konnte nicht entfernt werden");
        std::printf("NTFS wird vom System nur lesbar eingebunden.\n");
        return;
    }
    // The error is dropped because the replace that follows needs the directory and reports the
    // failure itself.
    std::error_code ignored;
    std::filesystem::create_directories(*location, ignored);
    // The marker is written empty, since its presence is the whole message.
    if (!framework::ContainerDirectory(*location).replace(fskit::RequestFiles::marker, ""))
        throw ToolError::failed("Merkdatei für den eigenen Treiber konnte nicht angelegt werden");
    std::printf("NTFS wird vom Brelvaro-Treiber lesbar und schreibbar eingebunden.\n");
}

} // namespace brelvaro::diskutil
