#pragma once
// One maintenance task on a device, run the way the system runs it: the
// driver's file system loads the device for maintenance ("-f") and then
// starts the task on it, which reports through a ConsoleTask.
#include <exception>
#include <string>

#include "tools/maintenance/ConsoleTask.h"

namespace brelvaro::maintenance {

enum class MaintenanceKind { check, format };

struct MaintenanceRun {
    std::string devicePath;
    bool readOnly = false;
    MaintenanceKind kind = MaintenanceKind::check;
    framework::FSTaskOptions options; // the task's, e.g. "-v" and a label
};

// The task's completion: null on success, else its error. Throws
// FSPOSIXError when the device cannot be opened or loaded, or the task
// cannot start.
std::exception_ptr runMaintenance(const MaintenanceRun& run, ConsoleTask& console);

} // namespace brelvaro::maintenance
