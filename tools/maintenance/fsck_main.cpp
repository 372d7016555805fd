// fsck.brelvaro: the driver's check task on a device, as fsck(8) starts it.
// Exit statuses as fsck(8) defines them for a checker that never repairs.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "DeviceUse.h"
#include "FsckArguments.h"
#include "MaintenanceRun.h"
#include "platform/fskit/FSError.h"
#include "ProgramVersion.h"
#include "device/SystemMessage.h"

namespace {
constexpr int exitClean = 0;
constexpr int exitProblemsLeft = 4;
constexpr int exitOperationalError = 8;
constexpr int exitUsage = 16;

constexpr const char* usage =
    "Aufruf: fsck.brelvaro [-a|-p|-n|-y|-f|-v|-V|-t TYP|-C [FD]] GERÄT\n"
    "Prüft ein NTFS-Laufwerk mit der Prüfung des Brelvaro-Treibers. Die Prüfung\n"
    "verändert nichts: Die Schalter von fsck(8) werden angenommen und wirken nicht;\n"
    "-n öffnet das Gerät nur zum Lesen.\n"
    "Rückgabe: 0 keine Fehler, 4 Fehler gefunden (nicht behoben), 8 Prüfung nicht\n"
    "möglich, 16 Aufruf falsch.\n";

// The check task ends with EIO after its count line when it found problems.
bool foundProblems(const std::vector<std::string>& messages)
{
    static const std::string countEnding = " Fehler gefunden (nichts verändert).";
    return !messages.empty() && messages.back().size() > countEnding.size() &&
           messages.back().compare(messages.back().size() - countEnding.size(), countEnding.size(), countEnding) == 0;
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
    if (arguments->repairAsked)
        std::cout << "Hinweis: fsck.brelvaro prüft nur und behebt nichts.\n";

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
