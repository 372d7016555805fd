#pragma once
// The two maintenance tasks on a device loaded for maintenance. Each returns
// its progress (100 units) at once and works on in the background; both
// throw FSPOSIXError(ENXIO) when nothing has been loaded.
#include <memory>

#include "platform/fskit/FSResource.h"
#include "platform/fskit/FSTask.h"

namespace brelvaro::fskit {

std::shared_ptr<framework::FSProgress> startFormatTask(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions& options,
                                            std::shared_ptr<framework::FSBlockDeviceResource> resource);
// Whether the check task carries out a format request that waits for its
// device instead of checking it, and then completes with the format's
// outcome. A checker that the system runs on any device it finds must
// never format: that one ignores requests.
enum class CheckTaskRequests { ignored, carriedOut };

std::shared_ptr<framework::FSProgress> startCheckTask(std::shared_ptr<framework::FSTask> task, const framework::FSTaskOptions& options,
                                           std::shared_ptr<framework::FSBlockDeviceResource> resource,
                                           CheckTaskRequests requests);

} // namespace brelvaro::fskit
