#pragma once
// A format request the disk manager left in the shared container
// ("format-auftrag.plist") for one device.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fskit/FSResource.h"

struct FormatRequest {
    std::string name;   // the label as the user gave it
    std::string format; // "ntfs", "exfat", "fat32" or anything else (NTFS)
    std::filesystem::path file;
};

// The valid request for this device, if there is one; the file is left in place.
std::optional<FormatRequest> readFormatRequest(const FSBlockDeviceResource& resource);
