#pragma once
// The person a mount is for: the caller, or, when the tool runs through
// pkexec, the user pkexec names (PKEXEC_UID). Mount points and the files of
// FAT, exFAT and the driver's volumes belong to this user.
#include <string>
#include <sys/types.h>

namespace brelvaro::diskutil {

struct DesktopUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name; // login name; the number when the user has no entry

    static DesktopUser current();
};

} // namespace brelvaro::diskutil
