#pragma once
// What a device holds now, in the words shown before it is overwritten:
// "NTFS „Daten“" (or "NTFS" when the label cannot be read), "FAT32", "exFAT",
// a partition table, or "unbekannt".
#include <cstdint>
#include <memory>
#include <string>

#include "extension/device/BlockDevice.h"

namespace brelvaro::mkfscli {

std::string describeContents(const std::shared_ptr<device::BlockDevice>& device, std::uint64_t deviceBytes);

} // namespace brelvaro::mkfscli
