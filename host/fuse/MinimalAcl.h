#pragma once
// POSIX access ACLs as the kernel hands them over in system.posix_acl_access.
// A minimal one (owner, group and others, nothing more) says no more than
// the mode bits; the volume keeps no ACLs, so only those can be taken, the
// same way as a change of mode.
#include <cstdint>
#include <span>

namespace brelvaro::fusehost {

bool isMinimalAccessAcl(std::span<const std::uint8_t> value);

} // namespace brelvaro::fusehost
