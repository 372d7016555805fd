/*
 * Sends each log message through one process-wide sink: the system log first, then stderr, then a
 * list in memory. The echo flag is atomic and read without a lock, while the list and its switch
 * share collectedMutex. The host's own messages take the same path through hostLogger().
 */
#include "host/fuse/HostLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/fskit/Logger.h"

namespace brelvaro::fusehost {

namespace {
std::atomic<bool> echoing{ false };
std::mutex collectedMutex;
bool collecting = true;
std::vector<std::string> collected;

const framework::Logger& hostLogger()
{
    static const framework::Logger shared("brelvaro.fs", "fuse");
    return shared;
}
} // namespace

void installHostLog(bool echoToStderr)
{
    echoing = echoToStderr;
    framework::Logger::setSink([](framework::LogLevel level, const std::string& subsystem, const std::string& category,
                       const std::string& message) {
        framework::Logger::systemLog(level, subsystem, category, message);
        // Debug messages stop here, neither echoed nor collected.
        if (level == framework::LogLevel::debug)
            return;
        if (echoing)
            std::fprintf(stderr, "mount.brelvaro: %s\n", message.c_str());
        std::lock_guard<std::mutex> guard(collectedMutex);
        if (collecting)
            collected.push_back(message);
    });
}

bool isEchoingToStderr() { return echoing; }

void stopEchoToStderr() { echoing = false; }

std::vector<std::string> takeCollectedLog()
{
    std::lock_guard<std::mutex> guard(collectedMutex);
    // Nothing sets this back to true, so the list stops growing for the rest of the process.
    collecting = false;
    return std::move(collected);
}

void hostLogError(const std::string& message) { hostLogger().error(message); }
void hostLogInfo(const std::string& message) { hostLogger().info(message); }

} // namespace brelvaro::fusehost
