#include "tools/brelvaro-diskutil/DesktopUser.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace brelvaro::diskutil {

DesktopUser DesktopUser::current()
{
    DesktopUser user;
    user.uid = ::getuid();
    user.gid = ::getgid();
    if (const char* pkexec = std::getenv("PKEXEC_UID")) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(pkexec, &end, 10);
        if (*pkexec && end && *end == '\0') {
            user.uid = uid_t(value);
            user.gid = gid_t(value); // unless the user's entry names a group
        }
    }
    user.name = std::to_string(user.uid);
    if (const struct passwd* entry = ::getpwuid(user.uid)) {
        user.gid = entry->pw_gid;
        user.name = entry->pw_name;
    }
    return user;
}

} // namespace brelvaro::diskutil
