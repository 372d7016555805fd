#pragma once
// The driver's process-wide services: its logger (category "fs") and the
// container it shares with the disk manager. Both are made once, on first
// use, and only read afterwards.
#include <filesystem>
#include <optional>

#include "platform/fskit/Logger.h"

const Logger& logger();
// The shared container, or none when the platform has none for our group.
std::optional<std::filesystem::path> sharedContainer();
// For hosts and tests that place the container themselves; takes effect for
// every later call.
void overrideSharedContainer(std::optional<std::filesystem::path> directory);
