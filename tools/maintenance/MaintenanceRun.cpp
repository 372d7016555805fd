/*
 * Opens the device, has a new file system object load it, starts the check or the format on it and
 * blocks until the console has seen the completion. Failures before the task runs are thrown,
 * while the task's own error is returned, so the caller can tell the two apart.
 */
#include "tools/maintenance/MaintenanceRun.h"

#include <cerrno>
#include <memory>

#include "extension/fskit/BrelvaroFSExtension.h"
#include "platform/fskit/FSError.h"
#include "platform/linux/FileBlockDeviceResource.h"

namespace brelvaro::maintenance {

std::exception_ptr runMaintenance(const MaintenanceRun& run, ConsoleTask& console)
{
    auto resource = std::make_shared<frameworklinux::FileBlockDeviceResource>(run.devicePath, run.readOnly);
    std::shared_ptr<framework::FSUnaryFileSystem> fileSystem = fskit::makeFileSystem();

    std::exception_ptr loadError;
    bool replied = false;
    // The callback writes to local variables by reference, which is why the reply must come before
    // this function goes on.
    fileSystem->loadResource(resource, {"-f"}, [&](std::shared_ptr<framework::FSVolume>, std::exception_ptr error) {
        loadError = error;
        replied = true;
    });
    // The driver replies before the load returns.
    if (!replied)
        throw framework::FSPOSIXError(EIO);
    if (loadError)
        std::rethrow_exception(loadError);

    // The task holds on to the console only until it completes, and we wait for that.
    std::shared_ptr<framework::FSTask> task(&console, [](framework::FSTask*) {});
    std::shared_ptr<framework::FSProgress> progress = run.kind == MaintenanceKind::check
                                               ? fileSystem->startCheck(task, run.options)
                                               : fileSystem->startFormat(task, run.options);
    // The local pointers keep the resource, the file system and the progress alive during the
    // wait.
    return console.waitForCompletion(*progress);
}

} // namespace brelvaro::maintenance
