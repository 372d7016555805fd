#pragma once
// A format request the disk manager left in the shared container
// ("format-auftrag.plist") for one device.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fskit/ContainerDirectory.h"
#include "platform/fskit/FSResource.h"

namespace brelvaro::fskit {

struct FormatRequest {
    std::string name;   // the label as the user gave it
    std::string format; // "ntfs", "exfat", "fat32" or anything else (NTFS)
    std::filesystem::path file; // where it lay, for messages: it is reached only through the container
};

// The valid request for this device in the container, if there is one; the
// file is left in place.
std::optional<FormatRequest> readFormatRequest(const framework::ContainerDirectory& container,
                                               const framework::FSBlockDeviceResource& resource);
// The same in the shared container.
std::optional<FormatRequest> readFormatRequest(const framework::FSBlockDeviceResource& resource);

} // namespace brelvaro::fskit
