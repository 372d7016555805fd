#pragma once
// Whether a device or image file is in use by the system, so that it must not
// be formatted: mounted (itself, one of its partitions, or for an image file a
// loop device backed by it), used as swap, or held by another block device
// (device mapper, RAID). Reads the system's tables once per check.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct SystemTables {
    std::string mounts;                                  // as in /proc/self/mounts
    std::string swaps;                                   // as in /proc/swaps
    std::filesystem::path blockClass = "/sys/class/block";
};

SystemTables readSystemTables();

// The device nodes (/dev/NAME) that stand for the same storage as path: for a
// block device its partitions, for an image file the loop devices reading it
// and their partitions. path itself comes first, resolved.
std::vector<std::string> devicesBehind(const std::filesystem::path& resolvedPath, bool isBlockDevice,
                                       const std::filesystem::path& blockClass);

// The German reason why one of devices is busy, or nothing when all are free.
std::optional<std::string> findUse(const std::vector<std::string>& devices, const SystemTables& tables);

// Both steps for a path as the user wrote it (symbolic links are followed).
std::optional<std::string> deviceInUse(const std::string& path, const SystemTables& tables);
