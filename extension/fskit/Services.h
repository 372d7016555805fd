#pragma once
// The driver's process-wide services: its logger (category "fs"), the
// container it shares with the disk manager and the clock that dates
// requests. Each is made once, on first use, and only read afterwards.
#include <filesystem>
#include <memory>
#include <optional>

#include "extension/device/Clock.h"
#include "platform/fskit/Logger.h"

namespace brelvaro::fskit {

const framework::Logger& logger();
// The shared container, or none when the platform has none for our group.
std::optional<std::filesystem::path> sharedContainer();
// For hosts and tests that place the container themselves; takes effect for
// every later call.
void overrideSharedContainer(std::optional<std::filesystem::path> directory);

// How the devices of this process come to the driver: routed to it by the
// disk manager (its marker, or a request for the device), or named by the
// user for one device, as an explicit mount does. A device the user named is
// claimed when it holds NTFS, marker or not, and no request of the shared
// container is carried out on it: only the disk manager hands devices over.
enum class DriverChoice { byDiskManager, byUser };
DriverChoice driverChoice();
void setDriverChoice(DriverChoice choice);

// The system clock unless a test put its own in place.
const device::Clock& driverClock();
// For tests that fix the time; an empty pointer restores the system clock.
void overrideDriverClock(std::shared_ptr<const device::Clock> clock);

} // namespace brelvaro::fskit
