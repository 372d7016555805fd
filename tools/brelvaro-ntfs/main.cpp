// brelvaro-ntfs: looks into and changes an NTFS image or device without mounting it.
// The one place where errors become messages and exit statuses; batch does
// the same for each of its lines.
#include <unistd.h>

#include <iostream>

#include "extension/device/NTFSError.h"
#include "tools/brelvaro-ntfs/Arguments.h"
#include "tools/brelvaro-ntfs/Commands.h"
#include "tools/brelvaro-ntfs/Tool.h"
#include "tools/brelvaro-ntfs/TransferProgress.h"
#include "tools/brelvaro-ntfs/UsageError.h"
#include "tools/common/DeviceOpening.h"
#include "tools/common/ProgramVersion.h"
using namespace brelvaro::toolsupport;
using namespace brelvaro::ntfscli;

using namespace brelvaro::device;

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
    // A long copy shows how far it is on a terminal; cat only when its
    // bytes go elsewhere.
    const std::string& command = arguments.command;
    if (::isatty(STDERR_FILENO) == 1
        && (command == "import" || command == "export" || command == "put"
            || (command == "cat" && ::isatty(STDOUT_FILENO) != 1)))
        progress::enable(std::cerr);
    try {
        const int status = runTool(arguments, std::cin, std::cout, std::cerr);
        progress::clear();
        return status;
    } catch (const NTFSError& error) {
        progress::clear();
        std::cout.flush();
        std::cerr << messagePrefix << error.description() << '\n';
        return exitError;
    } catch (const DeviceInUseError& busy) {
        progress::clear();
        std::cerr << messagePrefix << busy.what() << '\n';
        return exitError;
    }
}
