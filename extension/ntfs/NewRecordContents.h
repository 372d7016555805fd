#pragma once
// The fixed contents every new file or directory gets.
#include "extension/device/Bytes.h"

namespace brelvaro::ntfs {

// Self-relative: owner and group Administrators, one ACE granting Everyone
// full access, inherited by files and folders.
const device::Bytes& defaultSecurityDescriptor();

} // namespace brelvaro::ntfs
