#pragma once
// Changing single fields of an MFT record in an image file, for volumes a
// test damages on purpose. The update sequence stays valid as long as the
// field does not cover the last two bytes of a 512-byte stride.
#include <cstdint>
#include <filesystem>

#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {
class NTFSVolume;
}

namespace tooltest {

// The device position of byte offsetInRecord of MFT record number.
std::uint64_t recordBytePosition(brelvaro::ntfs::NTFSVolume& volume, std::uint64_t number, std::size_t offsetInRecord);

// Overwrites bytes of the record in the image; throws when the field would
// touch an update sequence position. Records 0 to 3 are changed in $MFTMirr
// too, so that other tools still accept the volume.
void patchRecordField(const std::filesystem::path& image, brelvaro::ntfs::NTFSVolume& volume, std::uint64_t number,
                      std::size_t offsetInRecord, const brelvaro::device::Bytes& bytes);

} // namespace tooltest
