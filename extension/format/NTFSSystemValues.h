#pragma once
// The attribute values that the system files of a new NTFS volume carry, and
// the data of $AttrDef. Pure functions of their arguments.
#include <cstdint>
#include <string_view>

#include "extension/device/Bytes.h"

namespace brelvaro::format {

// File attributes of the system files (hidden, system) and the flags that
// mark directories and view indexes in $STANDARD_INFORMATION and $FILE_NAME.
constexpr std::uint32_t systemFileAttributes = 0x00000006;
constexpr std::uint32_t systemDirectoryAttributes = 0x10000006;
constexpr std::uint32_t systemViewIndexAttributes = 0x20000006;

// Self-relative: owner SYSTEM, group Administrators, read and execute for both.
const device::Bytes& systemSecurityDescriptor();
// The root directory's: owner and group Administrators, full access for
// Everyone, inherited by what is created in it.
const device::Bytes& rootSecurityDescriptor();
// Fifteen attribute definitions and one empty entry, 2560 bytes.
const device::Bytes& attributeDefinitions();

} // namespace brelvaro::format
