#pragma once
// Carrying out the requests of the shared container during a normal load,
// before the volume is opened.
#include <memory>

#include "platform/fskit/FSResource.h"

// Formats the device when a valid request for it waits and the device is
// writable; true when there was nothing to do or the format succeeded.
bool handleFormatRequest(const std::shared_ptr<FSBlockDeviceResource>& resource);
// Checks the volume when a valid check request for it waits.
void handleCheckRequest(const std::shared_ptr<FSBlockDeviceResource>& resource);
