#pragma once
// The container the disk manager shares with the driver, as the disk tool
// uses it: the driver's marker (RequestFiles::marker) that routes NTFS to
// the driver, and the format request that routes one device to it whatever
// it holds. The container is root's (see ContainerDirectory); the same
// checks apply here.
#include <filesystem>
#include <optional>
#include <string>

namespace brelvaro::diskutil {

// The container's location, or none when the platform gives none.
std::optional<std::filesystem::path> driverContainer();

// The marker lies in a trusted container.
bool driverMarkerPresent();

// A format request that the driver would carry out for this device node
// waits in the container (right device, in time, matching size).
bool formatRequestWaits(const std::string& devicePath);

} // namespace brelvaro::diskutil
