#include "fskit/MaintenanceTasks.h"

#include <cerrno>

#include "platform/fskit/FSError.h"

std::shared_ptr<FSProgress> startFormatTask(std::shared_ptr<FSTask>, const FSTaskOptions&,
                                            std::shared_ptr<FSBlockDeviceResource>)
{
    throw FSPOSIXError(ENOTSUP); // not built yet
}

std::shared_ptr<FSProgress> startCheckTask(std::shared_ptr<FSTask>, const FSTaskOptions&,
                                           std::shared_ptr<FSBlockDeviceResource>)
{
    throw FSPOSIXError(ENOTSUP); // not built yet
}
