// fsck.brelvaro: the driver's check task on a device, as fsck(8) starts it;
// with -a, -p or -y (and without -n) the repair of what has one safe answer.
// Exit statuses as fsck(8) defines them.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "extension/check/VolumeRepair.h"
#include "extension/device/NTFSError.h"
#include "extension/device/SystemMessage.h"
#include "platform/fskit/FSError.h"
#include "tools/common/DeviceOpening.h"
#include "tools/common/DeviceUse.h"
#include "tools/common/ProgramVersion.h"
#include "tools/kelmscan/Report.h"
#include "tools/maintenance/FsckArguments.h"
#include "tools/maintenance/MaintenanceRun.h"
using namespace brelvaro::check;
using namespace brelvaro::framework;
using namespace brelvaro::toolsupport;
using namespace brelvaro::kelmscan;
using namespace brelvaro::maintenance;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
constexpr int exitClean = 0;
constexpr int exitProblemsLeft = 4;
constexpr int exitOperationalError = 8;
constexpr int exitUsage = 16;

constexpr const char* usage =
    "Aufruf: fsck.brelvaro [-a|-p|-n|-y|-f|-v|-V|-t TYP|-C [FD]] GERÄT\n"
    "Prüft ein NTFS-Laufwerk mit der Prüfung des Brelvaro-Treibers. Mit -a, -p oder\n"
    "-y behebt es die Fehler, die nur eine sichere Lösung haben, und lässt das\n"
    "Laufwerk unverändert, wenn es auch andere findet; -n öffnet das Gerät nur zum\n"
    "Lesen und verändert nichts.\n"
    "Rückgabe: 0 keine Fehler, 1 Fehler behoben, 4 Fehler gefunden (nicht behoben),\n"
    "8 Prüfung nicht möglich, 16 Aufruf falsch.\n";

// The check task ends with EIO after its count line when it found problems.
bool foundProblems(const std::vector<std::string>& messages)
{
    static const std::string countEnding = " Fehler gefunden (nichts verändert).";
    return !messages.empty() && messages.back().size() > countEnding.size() &&
           messages.back().compare(messages.back().size() - countEnding.size(), countEnding.size(), countEnding) == 0;
}
// The repair needs the volume to itself: a mounted one is refused.
int repair(const std::string& device)
{
    try {
        OpenedDevice opened = openToolDevice(device, true, std::nullopt);
        VolumeRepair::Result result = VolumeRepair(opened.device).run();
        std::cout << repairReport(result) << std::flush;
        return repairExitStatus(result);
    } catch (const DeviceInUseError& error) {
        std::cerr << "fsck.brelvaro: " << error.what() << "\n";
    } catch (const NTFSError& error) {
        std::cout << "Reparatur fehlgeschlagen: " << error.description() << "\n";
    }
    return exitOperationalError;
}
} // namespace

int main(int argc, char** argv)
{
    if (askedForVersion(argc, argv)) {
        std::cout << versionLine("fsck.brelvaro");
        return 0;
    }
    std::optional<FsckArguments> arguments = parseFsckArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments) {
        std::cerr << usage;
        return exitUsage;
    }
    if (arguments->help) {
        std::cout << usage;
        return exitClean;
    }
    if (arguments->repairAsked && !arguments->readOnly)
        return repair(arguments->device);

    // The check changes nothing, so a volume in use is read beside its user;
    // one that may change meanwhile is checked with a warning.
    const SystemTables tables = readSystemTables();
    const bool inUse = deviceInUse(arguments->device, tables).has_value();
    if (std::optional<std::string> writer = deviceWriter(arguments->device, tables))
        std::cerr << checkerWarning(*writer) << "\n";
    ConsoleTask console(std::cout, isatty(STDERR_FILENO) ? &std::cerr : nullptr);
    try {
        std::exception_ptr completion =
            runMaintenance({arguments->device, arguments->readOnly || inUse, MaintenanceKind::check, {}}, console);
        if (!completion)
            return exitClean;
        if (posixCodeOf(completion) == EIO && foundProblems(console.messages()))
            return exitProblemsLeft;
        return exitOperationalError;
    } catch (const FSPOSIXError& error) {
        std::cerr << "fsck.brelvaro: " << arguments->device << ": " << systemMessage(error.code()) << "\n";
        return exitOperationalError;
    } catch (const std::exception& error) {
        std::cerr << "fsck.brelvaro: " << arguments->device << ": " << error.what() << "\n";
        return exitOperationalError;
    }
}
