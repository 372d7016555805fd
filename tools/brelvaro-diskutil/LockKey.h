#pragma once
// A disk's name and format-lock key exactly as the disk manager composes them
// from a description, so that the erase verbs can compare the key the user
// locked or confirmed with the device they are about to change.
#include <cstdint>
#include <string>
#include <string_view>

namespace brelvaro::diskutil {

struct DiskNaming {
    std::string vendor;
    std::string model;
    std::string mediaName;
    bool isImage = false;
};

// Vendor and model trimmed and joined with a blank; else the media name
// without " Media"; else "Disk-Image" or "Laufwerk".
std::string diskName(const DiskNaming& naming);

// name + "|" + size in decimal + "|" + the GUID's bytes as lower-case hex.
std::string lockKey(std::string_view name, std::int64_t sizeBytes, std::string_view guidBytes);

} // namespace brelvaro::diskutil
