#include "fskit/RequestHandling.h"

bool handleFormatRequest(const std::shared_ptr<FSBlockDeviceResource>&)
{
    return true; // requests are not read yet
}

void handleCheckRequest(const std::shared_ptr<FSBlockDeviceResource>&) {}
