/*
 * Puts the test's places as NAME=value words in front of the program, so they apply to this one
 * run and leave the test process's environment alone.
 */
#include "tests/diskutil/DiskutilRun.h"

CommandResult runDiskutil(const std::string& arguments, const DiskutilPlaces& places, bool mergeErrors)
{
    std::string line;
    // A place left empty is not passed, rather than being set to an empty value.
    if (!places.mediaRoot.empty())
        line += "BRELVARO_MEDIA_ROOT=" + shellQuoted(places.mediaRoot) + " ";
    if (!places.stateDir.empty())
        line += "BRELVARO_DISKUTIL_STATE=" + shellQuoted(places.stateDir) + " ";
    if (!places.container.empty())
        line += "BRELVARO_CONTAINER=" + shellQuoted(places.container) + " ";
    if (!places.environment.empty())
        line += places.environment + " ";
    line += "BRELVARO_MOUNT_HELPER=" + shellQuoted(MOUNT_BRELVARO) + " ";
    line += std::string(BRELVARO_DISKUTIL) + " " + arguments;
    if (mergeErrors)
        line += " 2>&1";
    return runCommand(line);
}
