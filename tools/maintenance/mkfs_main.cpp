// mkfs.brelvaro: the driver's format task on a device, as mkfs(8) starts it.
// Always makes NTFS.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "extension/device/SystemMessage.h"
#include "platform/fskit/FSError.h"
#include "tools/common/DeviceUse.h"
#include "tools/common/ProgramVersion.h"
#include "tools/maintenance/MaintenanceRun.h"
using namespace brelvaro::framework;
using namespace brelvaro::toolsupport;
using namespace brelvaro::maintenance;

using namespace brelvaro::device;

namespace {
// There are just two statuses: a wrong command line, a device in use and a failed format all give
// 1.
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;

constexpr const char* usage =
    "Aufruf: mkfs.brelvaro [-L NAME | -v NAME] GERÄT\n"
    "Legt auf dem Gerät ein neues, leeres NTFS an, auf Wunsch mit dem Namen NAME\n"
    "(-L wie bei den anderen mkfs-Programmen, -v wie beim Formatieren im Treiber).\n"
    "Alle Daten auf dem Gerät gehen dabei verloren.\n";

// taskOptions is passed on to the format task as it stands; it stays empty when no name is given.
struct MkfsArguments {
    std::string device;
    FSTaskOptions taskOptions;
    bool help = false;
};

// Gives nullopt for a command line that does not fit, and main() then prints the usage. Help
// returns at once, without asking for a device.
std::optional<MkfsArguments> parse(const std::vector<std::string>& arguments)
{
    MkfsArguments parsed;
    std::vector<std::string> devices;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "-h" || argument == "--help") {
            parsed.help = true;
            return parsed;
        }
        if (argument == "-v" || argument == "-L") {
            // The option is the last word, so its name is missing.
            if (index + 1 == arguments.size())
                return std::nullopt;
            // Both spellings become "-v" for the task. The list is replaced, not extended, so the
            // last name wins: "-L A -v B" gives {"-v", "B"}. The name is taken unread, so it may
            // start with a dash.
            parsed.taskOptions = {"-v", arguments[++index]};
        } else if (argument == "--") {
            // Everything after "--" is a device, even with a leading dash; the + 1 leaves out the
            // "--" itself.
            devices.insert(devices.end(), arguments.begin() + std::ptrdiff_t(index) + 1, arguments.end());
            break;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return std::nullopt;
        } else {
            devices.push_back(argument);
        }
    }
    // Exactly one device is needed; with two it would be unclear which one is to lose its data.
    if (devices.size() != 1)
        return std::nullopt;
    parsed.device = devices[0];
    return parsed;
}
} // namespace

int main(int argc, char** argv)
{
    // Comes before parse(), which would reject --version as an unknown option.
    if (askedForVersion(argc, argv)) {
        std::cout << versionLine("mkfs.brelvaro");
        return 0;
    }
    std::optional<MkfsArguments> arguments = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments) {
        std::cerr << usage;
        return exitFailure;
    }
    if (arguments->help) {
        std::cout << usage;
        return exitSuccess;
    }
    // The same rule as brelvaro-mkfs: nothing mounted, nothing held.
    if (std::optional<std::string> use = deviceInUse(arguments->device, readSystemTables())) {
        std::cerr << "mkfs.brelvaro: " << *use << "; nicht formatiert\n";
        return exitFailure;
    }
    // Messages go to standard output and the bar to stderr, so redirecting the output to a file
    // leaves the bar out of it. Without a terminal on stderr there is no bar.
    ConsoleTask console(std::cout, isatty(STDERR_FILENO) ? &std::cerr : nullptr);
    try {
        std::exception_ptr completion =
            runMaintenance({arguments->device, false, MaintenanceKind::format, arguments->taskOptions}, console);
        // The error's text is not printed here; what the task logged has already been written by
        // the console.
        return completion ? exitFailure : exitSuccess;
    } catch (const FSPOSIXError& error) {
        // The device can be taken by another program after deviceInUse() has looked, so EBUSY gets
        // the wording for a device in use instead of the general system message.
        if (error.code() == EBUSY) {
            std::cerr << "mkfs.brelvaro: „" << arguments->device
                      << "“ wird schon von einem anderen Programm benutzt; nicht formatiert\n";
            return exitFailure;
        }
        std::cerr << "mkfs.brelvaro: " << arguments->device << ": " << systemMessage(error.code()) << "\n";
        return exitFailure;
    } catch (const std::exception& error) {
        // Takes errors without a POSIX code, which are shown with their own text.
        std::cerr << "mkfs.brelvaro: " << arguments->device << ": " << error.what() << "\n";
        return exitFailure;
    }
}
