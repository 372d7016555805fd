// kelmscan: the NTFS checker, and the repair of what has one safe answer.
// Exit statuses as fsck(8) gives them.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "extension/check/VolumeCheck.h"
#include "extension/device/NTFSError.h"
#include "tools/common/DeviceOpening.h"
#include "tools/common/DeviceUse.h"
#include "tools/common/ProgramVersion.h"
#include "tools/kelmscan/Options.h"
#include "tools/kelmscan/Report.h"
using namespace brelvaro::check;
using namespace brelvaro::toolsupport;
using namespace brelvaro::kelmscan;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

namespace {
// The repair adds status 1, which comes from repairExitStatus() and not from these constants.
constexpr int exitClean = 0;
constexpr int exitProblems = 4;
constexpr int exitNotChecked = 8;
constexpr int exitUsage = 16;

// The switch has no default, so compilers can warn about a pass without a name; the empty string
// is for a value outside the enumeration.
const char* passName(VolumeCheck::Pass pass)
{
    switch (pass) {
    case VolumeCheck::Pass::records: return "MFT-Einträge";
    case VolumeCheck::Pass::clusters: return "Clusterbelegung";
    case VolumeCheck::Pass::directories: return "Ordnerbaum";
    case VolumeCheck::Pass::unreachable: return "unerreichbare Einträge";
    }
    return "";
}

// True while a progress line stands on stderr. It keeps clearProgress() from writing escape codes
// to a stderr that is no terminal, where no progress was drawn.
bool progressShown = false;

// Progress for a person watching, on stderr only, redrawn on one line.
void showProgress(VolumeCheck::Pass pass, int percent)
{
    progressShown = true;
    // The carriage return goes back to the start of the line and the escape code erases the rest,
    // so a short pass name leaves no tail of a longer one.
    std::fprintf(stderr, "\rDurchgang %d von 4 (%s): %3d %%\033[K", int(pass), passName(pass), percent);
    std::fflush(stderr);
}

// May be called more than once, or with nothing drawn: it then writes nothing.
void clearProgress()
{
    if (progressShown)
        std::fputs("\r\033[K", stderr);
    progressShown = false;
}

// Problems in the volume are a result and give exitProblems; a check that cannot be done leaves by
// exception and is reported in main().
int check(const KelmscanOptions& options)
{
    OpenedDevice opened = openToolDevice(options.device, false, options.partition);
    // Goes to stderr, so that standard output holds only the report and stays valid JSON with
    // --json.
    if (opened.writer)
        std::cerr << checkerWarning(*opened.writer) << "\n";
    NTFSVolume volume(opened.device);
    const bool terminal = isatty(STDERR_FILENO);
    VolumeCheck::Progress progress;
    // Without a terminal the callback stays empty and no progress is drawn.
    if (terminal)
        progress = showProgress;
    CheckResult result = VolumeCheck(volume, options.strictSizes, progress).run();
    // Must come before the report: both streams may show on the same terminal, and the report
    // would start on the progress line.
    clearProgress();
    std::cout << (options.json ? jsonReport(result) : textReport(result)) << std::flush;
    return result.problems.empty() ? exitClean : exitProblems;
}

// Takes only the device and the partition from the options; the report is always text and no
// progress is drawn.
int repair(const KelmscanOptions& options)
{
    OpenedDevice opened = openToolDevice(options.device, true, options.partition);
    VolumeRepair::Result result = VolumeRepair(opened.device).run();
    std::cout << repairReport(result) << std::flush;
    return repairExitStatus(result);
}
} // namespace

int main(int argc, char** argv)
{
    // Comes before parseOptions(), so --version works even when no command or device is given.
    if (askedForVersion(argc, argv)) {
        std::cout << versionLine("kelmscan");
        return 0;
    }
    KelmscanOptions options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "kelmscan: " << error.what() << "\n" << kelmscanUsage;
        return exitUsage;
    }
    if (options.help) {
        std::cout << kelmscanUsage;
        return exitClean;
    }
    // Each handler prints its message and falls through to exitNotChecked.
    try {
        return options.command == KelmscanOptions::Command::repair ? repair(options) : check(options);
    } catch (const DeviceInUseError& error) {
        std::cerr << "kelmscan: " << error.what() << "\n";
    } catch (const NTFSError& error) {
        // The check may have thrown in the middle of a pass, with its progress line still on the
        // screen.
        clearProgress();
        std::cerr << "Die Prüfung konnte nicht durchgeführt werden: " << error.description() << "\n";
    } catch (const std::exception& error) {
        clearProgress();
        std::cerr << "Die Prüfung konnte nicht durchgeführt werden: interner Fehler (" << error.what() << ")\n";
    }
    return exitNotChecked;
}
