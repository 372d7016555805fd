#pragma once
// The driver's process-wide services: its logger (category "fs"), the
// container it shares with the disk manager and the clock that dates
// requests. Each is made once, on first use, and only read afterwards.
#include <filesystem>
#include <memory>
#include <optional>

#include "device/Clock.h"
#include "platform/fskit/Logger.h"

const Logger& logger();
// The shared container, or none when the platform has none for our group.
std::optional<std::filesystem::path> sharedContainer();
// For hosts and tests that place the container themselves; takes effect for
// every later call.
void overrideSharedContainer(std::optional<std::filesystem::path> directory);

// The system clock unless a test put its own in place.
const Clock& driverClock();
// For tests that fix the time; an empty pointer restores the system clock.
void overrideDriverClock(std::shared_ptr<const Clock> clock);
