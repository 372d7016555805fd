#include "fskit/FormatRequest.h"

std::optional<FormatRequest> readFormatRequest(const FSBlockDeviceResource&)
{
    return std::nullopt; // requests are not read yet
}
