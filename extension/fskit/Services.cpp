#include "fskit/Services.h"

#include <mutex>

#include "platform/fskit/SharedContainer.h"

namespace {
constexpr const char* subsystem = "brelvaro.fs";
constexpr const char* groupIdentifier = "brelvaro";

std::mutex containerMutex;
std::optional<std::optional<std::filesystem::path>> cachedContainer;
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
