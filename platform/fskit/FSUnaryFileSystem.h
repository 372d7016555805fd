#pragma once
// A file system that serves one resource at a time. The host probes a
// resource, loads it (getting a volume), and unloads it; for maintenance it
// loads with the option "-f" and starts a check or format task instead.
#include <exception>
#include <functional>
#include <memory>

#include "platform/fskit/FSProbeResult.h"
#include "platform/fskit/FSResource.h"
#include "platform/fskit/FSTask.h"
#include "platform/fskit/FSVolume.h"

namespace brelvaro::framework {

enum class FSContainerStatus { notReady, ready, active, blocked };

class FSUnaryFileSystem {
public:
    virtual ~FSUnaryFileSystem() = default;

    virtual void probeResource(std::shared_ptr<FSResource> resource,
                               std::function<void(FSProbeResult, std::exception_ptr)> reply) = 0;
    virtual void loadResource(std::shared_ptr<FSResource> resource, const FSTaskOptions& options,
                              std::function<void(std::shared_ptr<FSVolume>, std::exception_ptr)> reply) = 0;
    virtual void unloadResource(std::shared_ptr<FSResource> resource, const FSTaskOptions& options,
                                std::function<void(std::exception_ptr)> reply) = 0;

    // Maintenance on the resource of the last load. Each returns the task's
    // progress at once and goes on in the background; throws FSPOSIXError
    // when the task cannot start.
    virtual std::shared_ptr<FSProgress> startCheck(std::shared_ptr<FSTask> task, const FSTaskOptions& options) = 0;
    virtual std::shared_ptr<FSProgress> startFormat(std::shared_ptr<FSTask> task, const FSTaskOptions& options) = 0;

    FSContainerStatus containerStatus() const { return m_containerStatus; }
    void setContainerStatus(FSContainerStatus status) { m_containerStatus = status; }

private:
    FSContainerStatus m_containerStatus = FSContainerStatus::notReady;
};

} // namespace brelvaro::framework
