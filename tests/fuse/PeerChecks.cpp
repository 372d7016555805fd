/*
 * Runs ntfsfix in its no-change mode first and our own checker second, and returns at the first
 * complaint with its text, so a failing test shows what was found.
 */
#include "tests/fuse/PeerChecks.h"

#include "extension/check/CheckResult.h"
#include "extension/device/FileDevice.h"
#include "tests/fixtures/RunCommand.h"
using namespace brelvaro::check;

using namespace brelvaro::device;
using namespace brelvaro::ntfs;

::testing::AssertionResult peersAndCheckerClean(const std::filesystem::path& image)
{
    CommandResult fixed = runCommand("ntfsfix -n " + shellQuoted(image.string()) + " 2>&1");
    if (fixed.exitStatus != 0 || fixed.output.find("FAILED") != std::string::npos)
        return ::testing::AssertionFailure() << "ntfsfix -n (" << fixed.exitStatus << "):\n" << fixed.output;
    NTFSVolume volume(std::make_shared<FileDevice>(image.string(), false));
    CheckResult check = volume.check(false);
    // The message quotes the first problem, or the first note if there are no problems; the
    // condition ensures that the chosen list has an entry.
    if (!check.problems.empty() || !check.notes.empty())
        return ::testing::AssertionFailure() << "checker: " << (check.problems.empty() ? check.notes : check.problems)[0];
    return ::testing::AssertionSuccess();
}
