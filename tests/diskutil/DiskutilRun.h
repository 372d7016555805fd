#pragma once
// Runs the built brelvaro-diskutil the way the disk manager does, with the
// test's own places for mounts, bookkeeping and the shared container.
#include <string>

#include "tests/fixtures/RunCommand.h"

struct DiskutilPlaces {
    std::string mediaRoot;  // BRELVARO_MEDIA_ROOT
    std::string stateDir;   // BRELVARO_DISKUTIL_STATE
    std::string container;  // BRELVARO_CONTAINER
    std::string environment; // further NAME=value words, as they are
};

// arguments are put on the command line as they are (quote them yourself);
// stderr is merged into the output when mergeErrors is set.
CommandResult runDiskutil(const std::string& arguments, const DiskutilPlaces& places = {}, bool mergeErrors = true);
