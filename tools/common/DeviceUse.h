#pragma once
// Whether a device or image file is in use by the system or another
// program, so that it must not be formatted, mounted or written: mounted
// (itself, one of its partitions, for an image file a loop device backed by
// it, for a loop device the file behind it), used as swap, held by another
// block device (device mapper, RAID), locked by a program that has the image
// open (the driver and the tools lock what they open), or opened exclusively.
// Reads the system's tables once per check; names the holder where it can.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brelvaro::toolsupport {

struct SystemTables {
    std::string mounts;                                  // as in /proc/self/mounts
    std::string swaps;                                   // as in /proc/swaps
    std::filesystem::path blockClass = "/sys/class/block";
    bool openFiles = true;   // ask the kernel about locks and exclusive opens as well
};

SystemTables readSystemTables();

// The paths that stand for the same storage as path: for a block device its
// partitions and, for a loop device, the file it reads; for an image file
// the loop devices reading it and their partitions. path itself comes
// first, resolved. Files are the same when device and inode agree.
std::vector<std::string> devicesBehind(const std::filesystem::path& resolvedPath, bool isBlockDevice,
                                       const std::filesystem::path& blockClass);

// The German reason why one of devices is busy, or nothing when all are free.
std::optional<std::string> findUse(const std::vector<std::string>& devices, const SystemTables& tables);
// The same, for uses that may change the storage: a read-only mount or a
// reader's lock does not count.
std::optional<std::string> findWriter(const std::vector<std::string>& devices, const SystemTables& tables);

// Both steps for a path as the user wrote it (symbolic links are followed).
// A path that does not exist is used by nobody.
std::optional<std::string> deviceInUse(const std::string& path, const SystemTables& tables);
std::optional<std::string> deviceWriter(const std::string& path, const SystemTables& tables);

// Whether reason (a text from deviceInUse()) says only that a driver, or a
// process that can no longer be seen, holds the device without a mount in
// the table: a driver still coming up or writing its last changes after an
// unmount, or a process that is exiting. Such a hold ends by itself.
bool mayEndBySelf(const std::string& reason);

// What a checker prints before it checks a volume that writer may change
// meanwhile (writer: a text from deviceWriter()).
std::string checkerWarning(const std::string& writer);

} // namespace brelvaro::toolsupport
