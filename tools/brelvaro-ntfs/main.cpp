// brelvaro-ntfs: looks into and changes an NTFS image or device without mounting it.
// The one place where errors become messages and exit statuses; batch does
// the same for each of its lines.
#include <iostream>

#include "Arguments.h"
#include "DeviceOpening.h"
#include "Commands.h"
#include "Tool.h"
#include "UsageError.h"
#include "device/NTFSError.h"
#include "ProgramVersion.h"

namespace {
constexpr int exitUsage = 2;
} // namespace

int main(int argc, char** argv)
{
    if (askedForVersion(argc, argv)) {
        std::cout << versionLine("brelvaro-ntfs");
        return 0;
    }
    std::ios::sync_with_stdio(false);
    Arguments arguments;
    try {
        arguments = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << messagePrefix << error.what() << "\n" << usageSynopsis();
        return exitUsage;
    }
    if (arguments.help) {
        std::cout << usageText();
        return 0;
    }
    try {
        return runTool(arguments, std::cin, std::cout, std::cerr);
    } catch (const NTFSError& error) {
        std::cout.flush();
        std::cerr << messagePrefix << error.description() << '\n';
        return exitError;
    } catch (const DeviceInUseError& busy) {
        std::cerr << messagePrefix << busy.what() << '\n';
        return exitError;
    }
}
