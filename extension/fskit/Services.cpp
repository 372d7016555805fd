#include "fskit/Services.h"

#include <atomic>
#include <mutex>

#include "platform/fskit/SharedContainer.h"

namespace {
constexpr const char* subsystem = "brelvaro.fs";
constexpr const char* groupIdentifier = "brelvaro";

std::mutex containerMutex;
std::optional<std::optional<std::filesystem::path>> cachedContainer;

std::atomic<DriverChoice> choice{DriverChoice::byDiskManager};

std::mutex clockMutex;
std::shared_ptr<const brelvaro::device::Clock> clockOverride;
} // namespace

const Logger& logger()
{
    static const Logger shared(subsystem, "fs");
    return shared;
}

std::optional<std::filesystem::path> sharedContainer()
{
    std::lock_guard<std::mutex> guard(containerMutex);
    if (!cachedContainer)
        cachedContainer = containerForApplicationGroup(groupIdentifier);
    return *cachedContainer;
}

void overrideSharedContainer(std::optional<std::filesystem::path> directory)
{
    std::lock_guard<std::mutex> guard(containerMutex);
    cachedContainer = std::move(directory);
}

DriverChoice driverChoice() { return choice.load(); }

void setDriverChoice(DriverChoice chosen) { choice.store(chosen); }

const brelvaro::device::Clock& driverClock()
{
    std::lock_guard<std::mutex> guard(clockMutex);
    if (clockOverride)
        return *clockOverride;
    return brelvaro::device::SystemClock::shared();
}

void overrideDriverClock(std::shared_ptr<const brelvaro::device::Clock> clock)
{
    std::lock_guard<std::mutex> guard(clockMutex);
    clockOverride = std::move(clock);
}
