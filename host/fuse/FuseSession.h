#pragma once
// Mounts a loaded volume in the kernel through libfuse and serves it on a
// few threads until it is unmounted or the process is signalled.
// Without -f the process daemonises once the kernel mount exists, so that
// mount(8) returns with the volume ready.
#include "host/fuse/LoadedVolume.h"
#include "host/fuse/MountOptions.h"

namespace brelvaro::fusehost {

// mount(8)'s exit status for a mount that failed.
constexpr int mountFailed = 32;

// Returns the exit status for mount(8): 0, or mountFailed.
int serveVolume(LoadedVolume& volume, const MountOptions& options);

} // namespace brelvaro::fusehost
