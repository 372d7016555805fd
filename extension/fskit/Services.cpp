/*
 * Lookup functions share cached state with their override functions. Container and clock each sit
 * behind their own mutex, while the driver choice is a lone atomic that needs none. An override
 * takes effect from the next lookup on.
 */
#include "extension/fskit/Services.h"

#include <atomic>
#include <mutex>

#include "platform/fskit/SharedContainer.h"

namespace brelvaro::fskit {

namespace {
constexpr const char* subsystem = "brelvaro.fs";
constexpr const char* groupIdentifier = "brelvaro";

std::mutex containerMutex;
// Outer empty means not asked yet; inner empty means the platform had none, an answer that is kept
// too, so the lookup is not repeated.
std::optional<std::optional<std::filesystem::path>> cachedContainer;

std::atomic<DriverChoice> choice{DriverChoice::byDiskManager};

std::mutex clockMutex;
std::shared_ptr<const device::Clock> clockOverride;
} // namespace

const framework::Logger& logger()
{
    static const framework::Logger shared(subsystem, "fs");
    return shared;
}

std::optional<std::filesystem::path> sharedContainer()
{
    std::lock_guard<std::mutex> guard(containerMutex);
    if (!cachedContainer)
        cachedContainer = framework::containerForApplicationGroup(groupIdentifier);
    return *cachedContainer;
}

void overrideSharedContainer(std::optional<std::filesystem::path> directory)
{
    std::lock_guard<std::mutex> guard(containerMutex);
    // Fills the outer optional even when directory is empty, so later calls report no container
    // instead of asking the platform.
    cachedContainer = std::move(directory);
}

DriverChoice driverChoice() { return choice.load(); }

void setDriverChoice(DriverChoice chosen) { choice.store(chosen); }

const device::Clock& driverClock()
{
    std::lock_guard<std::mutex> guard(clockMutex);
    if (clockOverride)
        return *clockOverride;
    return device::SystemClock::shared();
}

void overrideDriverClock(std::shared_ptr<const device::Clock> clock)
{
    std::lock_guard<std::mutex> guard(clockMutex);
    clockOverride = std::move(clock);
}

} // namespace brelvaro::fskit
